/*
 * Writes a small resource folder to disk and loads from it by path without extension. The file's
 * ending decides its type, and a requested type picks among files that share a path. Results are
 * cached, so a sprite made from a picture shares the texture that a direct load returns.
 */
#include <gtest/gtest.h>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/assets/material.h"
#include "engine/assets/template_asset.h"
#include "engine/core/log.h"

namespace {

using namespace bundletest;
using ash::BuiltinResources;

TEST(BuiltinResources, LoadsByPathWithoutExtension) {
    TempDir dir;
    dir.Write("Data/updateApk.txt", "1.0.100|35|game.apk");
    dir.Write("ConstUI/Logo.png", Png(2, 2));
    dir.Write("ConstUI/Logo.template.json", R"({"name":"Logo"})");
    dir.Write("ConstUI/Icons/a.png", Png(1, 1));
    dir.Write("ConstUI/Icons/b.png", Png(1, 1));
    dir.Write("ConstUI/Icons/readme.md", "not a resource");
    dir.Write("Material/SpriteDefault.material.json", R"({"shader":"Sprites/Default"})");
    BuiltinResources r;
    r.SetRoot(dir.path());

    EXPECT_EQ(r.ReadText("Data/updateApk"), "1.0.100|35|game.apk");
    EXPECT_EQ(r.Load<ash::Material>("Material/SpriteDefault")->shaderName(), "Sprites/Default");
    // Logo.png sorts before Logo.template.json, so a load without a type gives the texture. The
    // template needs its type named.
    EXPECT_EQ(r.Load("ConstUI/Logo")->TypeName(), std::string("Texture"));  // first file in name order
    EXPECT_TRUE(r.Load<ash::TemplateAsset>("ConstUI/Logo"));
    auto sprite = r.Load<ash::Sprite>("ConstUI/Logo");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture(), r.Load<ash::Texture>("ConstUI/Logo"));  // cached: one texture
    EXPECT_EQ(sprite, r.Load<ash::Sprite>("ConstUI/Logo"));
    // No sprite files exist here: each of the two pictures yields a sprite, and readme.md has no
    // resource type, so it is not counted.
    EXPECT_EQ(r.LoadAll("ConstUI/Icons", "Sprite").size(), 2u);
    EXPECT_FALSE(r.Load("Data/missing"));
    EXPECT_FALSE(r.Load("ConstUI/Icons/readme"));

    ash::LogCapture log;
    // These paths are refused and logged, whereas a path that is merely missing gives null.
    for (const char* bad : {"../secret", "/etc/passwd", "Data\\updateApk"}) EXPECT_FALSE(r.Load(bad)) << bad;
    EXPECT_TRUE(log.Contains("refused"));
}

// Compound endings are taken off whole, so a.sprite.json becomes "a". _ske goes with its ending
// but _tex stays part of the path, and an unknown ending is not stripped at all.
TEST(BuiltinResources, TypeComesFromTheExtension) {
    struct Case {
        const char* file;
        const char* type;
        const char* path;
    } cases[] = {
        {"a.template.json", "Template", "a"}, {"a.material.json", "Material", "a"}, {"a.sprite.json", "Sprite", "a"},
        {"a_ske.json", "SkeletonData", "a"}, {"a_tex.json", "TextAsset", "a_tex"}, {"a.json", "TextAsset", "a"}, {"a.png", "Texture", "a"},
        {"a.ogg", "AudioClip", "a"}, {"a.ttf", "Font", "a"}, {"Main.lua.bytes", "TextAsset", "Main.lua"},
        {"a.exe", "", "a.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuiltinResources::TypeOfFile(c.file), c.type) << c.file;
        EXPECT_EQ(BuiltinResources::StripExtension(c.file), c.path) << c.file;
    }
}

}  // namespace
