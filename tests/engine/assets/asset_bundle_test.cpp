/*
 * Builds small bundle archives in memory, opens them and checks what loading gives back. Opening
 * validates the index as a whole and refuses the bundle on any of the index faults tried here,
 * while a damaged or unusable entry shows up only when that asset is loaded. Loaded assets are
 * shared by pointer, also between assets that refer to each other, and stay usable after the
 * bundle is unloaded. Fonts go one step further and read their bytes on first use. The last test
 * leaves archives aside and walks dependency lists in a manifest.
 */
#include <gtest/gtest.h>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_path.h"
#include "engine/assets/asset_ref.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/assets/bundle_manifest.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/skeleton/skeleton_data.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "engine/assets/template_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace {

using namespace bundletest;
using ash::AssetBundle;

// A component with two asset fields, used as the target of the Badge template in GoodBundle. The
// type name and field names in that JSON must match the registration in the test.
class Badge : public ash::Behaviour {
    ASH_COMPONENT(Badge)
public:
    std::shared_ptr<ash::Sprite> icon;
    std::shared_ptr<ash::Material> look;
};

TEST(IsSafeRelativePath, RefusesEscapes) {
    // Two dots are refused only as a whole path segment, so "a..b" passes. A leading dot in a file
    // name is fine too.
    for (const char* ok : {"a", "lua/lua_view.cask3d", "Main.lua.bytes", "a..b", ".hidden"})
        EXPECT_TRUE(ash::IsSafeRelativePath(ok)) << ok;
    // Beyond climbing out and absolute paths, the list covers backslashes, colons in drive, stream
    // and device form, and segments that are empty or a single dot, which would give one file
    // several spellings.
    for (const char* bad : {"", "../x", "a/../b", "a/..", "/etc/passwd", "a\\b", "C:x", "a/b:stream", "con:", "a//b", "./a", "a/"})
        EXPECT_FALSE(ash::IsSafeRelativePath(bad)) << bad;
}

// Makes an archive whose assets lean on each other: both sprites and the material name the atlas,
// and the template names a sprite and the material. hero_tex appears twice with different types,
// so nine entries give eight names. The notes text is built with its length, 14, because it holds
// a NUL that would otherwise cut it short.
std::string GoodBundle() {
    return Bundle({
        {"atlas", "Texture", Png(8, 4)},
        {"left", "Sprite", SpriteJson("atlas", {0, 0, 4, 4})},
        {"right", "Sprite", SpriteJson("atlas", {4, 0, 4, 4})},
        {"notes", "TextAsset", std::string("bytes\0with nul", 14)},
        {"grey", "Material", R"({"shader":"Effect/SimpleBW","properties":{"_Factor":{"float":0.5},"_MainTex":{"texture":"atlas"}}})"},
        {"hero_Data", "SkeletonData", skeleton_fixture::Ske()},
        {"hero_tex", "TextAsset", skeleton_fixture::Tex()},
        {"hero_tex", "Texture", skeleton_fixture::Atlas()->EncodePng()},
        {"Badge", "Template", R"({"name":"Badge","components":[{"type":"Badge","fields":{"icon":{"asset":"left"},"look":{"asset":"grey"}}}]})"},
    });
}

TEST(AssetBundle, LoadsEveryTypeAndSharesLoadedAssets) {
    ash::World world;
    // Has to come before Instantiate, which turns the type and field names of the template's JSON
    // into this class and its members.
    ash::ComponentRegistry::Instance().Register<Badge>().Field("icon", &Badge::icon).Field("look", &Badge::look);
    std::string err;
    auto b = AssetBundle::OpenMemory(GoodBundle(), "good", &err);
    ASSERT_TRUE(b) << err;
    EXPECT_EQ(b->AssetNames().size(), 8u);  // names, not (name, type) pairs

    auto left = b->Load<ash::Sprite>("left");
    auto right = b->Load<ash::Sprite>("right");
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->texture(), right->texture());  // one atlas texture for both
    EXPECT_EQ(left, b->Load<ash::Sprite>("left"));
    EXPECT_EQ(right->rect().x, 4);
    EXPECT_EQ(b->Load<ash::TextAsset>("notes")->bytes().size(), 14u);
    EXPECT_EQ(b->Load<ash::Material>("grey")->GetTexture("_MainTex"), left->texture());
    auto hero = b->Load<ash::SkeletonData>("hero_Data");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->FindArmature("hero")->FindAnimation("idle")->actions.at(0).events.at(0).name, "hit");
    EXPECT_EQ(hero->texture(), b->Load<ash::Texture>("hero_tex"));  // the atlas beside it
    // The type is part of the lookup: "left" exists as a Sprite, and asking for a Texture gives
    // null and not the atlas behind it.
    EXPECT_FALSE(b->Load<ash::Texture>("left"));  // a name of another type
    EXPECT_EQ(b->LoadAllAssets("Sprite").size(), 2u);
    EXPECT_EQ(b->ReadAsset("notes")->size(), 14u);

    auto tmpl = b->Load<ash::TemplateAsset>("Badge");
    ASSERT_TRUE(tmpl);
    // After this the archive can no longer be read, so ReadAsset fails below. What was loaded is
    // still found by name, and the template's copy carries the very same sprite pointer as left.
    b->Unload(false);  // loaded assets stay usable; the template still instantiates
    ash::SceneObject* copy = tmpl->Instantiate();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetName(), "Badge(Clone)");
    EXPECT_EQ(copy->GetComponent<Badge>()->icon, left);
    EXPECT_EQ(left, b->Load<ash::Sprite>("left"));
    EXPECT_FALSE(b->Load<ash::Texture>("never-loaded"));
    EXPECT_FALSE(b->ReadAsset("notes"));
}

TEST(AssetBundle, RefusesDamagedArchivesAndBadIndexes) {
    const std::string good = GoodBundle();
    // Wraps a given index in an otherwise good archive with one entry, "a", so that each case
    // differs only in its index.
    auto index = [](const std::string& json) { return Zip({{"index.json", json}, {"a", "x"}}); };
    // Each case names the text its error must contain, which proves that it was refused for its
    // own reason and not for another. The truncated one loses the zip directory, which stands at
    // the end of the file.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "not a readable bundle archive"},
        {"not a zip", "hello world, no archive here", "not a readable bundle archive"},
        {"no index", Zip({{"a", "x"}}), "index cannot be read"},
        {"index not JSON", index("{nope"), "not a JSON object"},
        {"missing entry", index(R"({"assets":[{"name":"n","type":"TextAsset","entry":"gone"}]})"), "which the archive lacks"},
        {"unknown type", index(R"({"assets":[{"name":"n","type":"Shader","entry":"a"}]})"), "unknown type"},
        {"dot-dot name", index(R"({"assets":[{"name":"../n","type":"TextAsset","entry":"a"}]})"), "refused"},
        {"absolute entry", index(R"({"assets":[{"name":"n","type":"TextAsset","entry":"/a"}]})"), "refused"},
        {"backslash", index(R"({"assets":[{"name":"a\\n","type":"TextAsset","entry":"a"}]})"), "refused"},
        {"listed twice", index(R"({"assets":[{"name":"n","type":"TextAsset","entry":"a"},{"name":"n","type":"TextAsset","entry":"a"}]})"), "twice"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_FALSE(AssetBundle::OpenMemory(c.bytes, "b", &err)) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
    TempDir dir;
    std::string err;
    EXPECT_FALSE(AssetBundle::OpenFile(dir / "none.cask3d", &err));
    EXPECT_NE(err.find("no such bundle file"), std::string::npos);
}

TEST(AssetBundle, DamagedEntriesAndBadAssetsFailOneByOne) {
    std::string bytes = Bundle({{"fine", "TextAsset", "ok"},
                                {"crc", "TextAsset", "THIS ENTRY WILL BE DAMAGED"},
                                {"pic", "Texture", "not a png"},
                                {"orphan", "Sprite", SpriteJson("nothing")}});
    auto at = bytes.find("THIS ENTRY");
    // The entry is not compressed, so its text can be found in the archive and changed in place
    // without moving anything. The bundle still opens because the index is intact; the CRC is
    // compared when the entry is loaded.
    bytes[at] = 'X';  // stored entry: the CRC no longer matches
    auto b = AssetBundle::OpenMemory(bytes, "b");
    ASSERT_TRUE(b);
    ash::LogCapture log;
    EXPECT_TRUE(b->Load<ash::TextAsset>("fine"));
    EXPECT_FALSE(b->Load<ash::TextAsset>("crc"));
    EXPECT_FALSE(b->Load<ash::Texture>("pic"));
    // The sprite's own JSON is good, but the texture it names is not in the bundle, so the load
    // fails as a whole.
    EXPECT_FALSE(b->Load<ash::Sprite>("orphan"));
    EXPECT_TRUE(log.Contains("damaged"));
    EXPECT_TRUE(log.Contains("not a PNG"));
    EXPECT_TRUE(log.Contains("texture \"nothing\" is missing"));
}

TEST(AssetBundle, FontsAreReadOnFirstUseEvenAfterTheBundleIsUnloaded) {
    // A font large enough that its bundle stays on disk, one small enough to be read into
    // memory, one whose bytes after the head are damaged, and one that is no font at all.
    const std::string big = std::string("\x00\x01\x00\x00", 4) + std::string(3 << 20, 'g');
    const std::string small = "OTTO" + std::string(5000, 's');
    std::string damaged = "true" + std::string(100, 'd') + "TAIL";
    for (bool onDisk : {true, false}) {
        SCOPED_TRACE(onDisk ? "bundle on disk" : "bundle in memory");
        // Declared first in the loop body and so destroyed last: the file is still there when the
        // fonts are read after the bundle has gone.
        TempDir dir;
        std::string bytes = Bundle({{"big", "Font", onDisk ? big : small},
                                    {"damaged", "Font", damaged},
                                    {"text", "Font", "plain text, no font"}});
        // The damage lies behind the head, which is all that Load looks at. The font therefore
        // loads, and the fault comes out when the full data is asked for.
        bytes[bytes.find("TAIL")] = 'X';  // stored: the CRC of the whole entry fails
        { std::ofstream(dir / "fonts.cask3d", std::ios::binary) << bytes; }
        std::string err;
        auto b = AssetBundle::OpenFile(dir / "fonts.cask3d", &err);
        ASSERT_TRUE(b) << err;
        ash::LogCapture log;
        auto font = b->Load<ash::Font>("big");
        ASSERT_TRUE(font);
        EXPECT_TRUE(font->LooksValid());
        EXPECT_FALSE(font->isRead());
        EXPECT_EQ(font, b->Load<ash::Font>("big"));
        EXPECT_FALSE(b->Load<ash::Font>("text"));
        EXPECT_TRUE(log.Contains("not a TrueType or OpenType font"));
        auto bad = b->Load<ash::Font>("damaged");
        ASSERT_TRUE(bad);

        // Unloading and then releasing the bundle leaves the font as the sole way to its bytes, so
        // data() below must work without the AssetBundle object.
        b->Unload(true);
        b.reset();
        EXPECT_EQ(font->data(), onDisk ? big : small);
        EXPECT_TRUE(font->isRead());
        // A failed read gives empty data and a log line, not an exception.
        EXPECT_EQ(bad->data(), "");
        EXPECT_TRUE(log.Contains("the Font \"damaged\" cannot be read"));
    }
}

// Bundles a, b and d refer to each other in a ring. The walk goes depth first and leaves out the
// starting bundle and those already seen: from a it takes b, then b's d, then c; from d it takes
// b, a, c.
TEST(AssetBundleManifest, DependenciesAreTransitiveOnceEachAndSafeWithCycles) {
    ash::LogCapture log;
    auto m = ash::AssetBundleManifest::Parse(R"({"bundles":[
        {"name":"a.cask3d","dependencies":["b.cask3d","c.cask3d"]},
        {"name":"b.cask3d","dependencies":["d.cask3d","a.cask3d"]},
        {"name":"c.cask3d","dependencies":["d.cask3d"]},
        {"name":"d.cask3d","dependencies":["b.cask3d"]},
        {"name":"../evil.cask3d"},
        {"name":"e.cask3d","dependencies":["/abs.cask3d","e.cask3d"]},
        {"name":"a.cask3d"}]})");
    EXPECT_EQ(m->GetAllAssetBundles(), (std::vector<std::string>{"a.cask3d", "b.cask3d", "c.cask3d", "d.cask3d", "e.cask3d"}));
    EXPECT_EQ(m->GetAllDependencies("a.cask3d"), (std::vector<std::string>{"b.cask3d", "d.cask3d", "c.cask3d"}));
    EXPECT_EQ(m->GetAllDependencies("d.cask3d"), (std::vector<std::string>{"b.cask3d", "a.cask3d", "c.cask3d"}));
    // Both dependencies of e are dropped, the absolute path as unusable and e itself as the start,
    // so the list is empty.
    EXPECT_TRUE(m->GetAllDependencies("e.cask3d").empty());
    EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
    EXPECT_TRUE(log.Contains("../evil.cask3d"));
    EXPECT_TRUE(log.Contains("listed twice"));
    // A bad entry is logged and skipped, but a top level that is not an object throws.
    EXPECT_THROW(ash::AssetBundleManifest::Parse("[]"), std::invalid_argument);
}

}  // namespace
