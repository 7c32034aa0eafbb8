#include <gtest/gtest.h>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_path.h"
#include "engine/assets/asset_ref.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/assets/bundle_manifest.h"
#include "engine/assets/material.h"
#include "engine/assets/skeleton_data.h"
#include "engine/assets/template_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace {

using namespace bundletest;
using ash::AssetBundle;

class Badge : public ash::Behaviour {
    ASH_COMPONENT(Badge)
public:
    std::shared_ptr<ash::Sprite> icon;
    std::shared_ptr<ash::Material> look;
};

TEST(IsSafeRelativePath, RefusesEscapes) {
    for (const char* ok : {"a", "lua/lua_view.cask3d", "Main.lua.bytes", "a..b", ".hidden"})
        EXPECT_TRUE(ash::IsSafeRelativePath(ok)) << ok;
    for (const char* bad : {"", "../x", "a/../b", "a/..", "/etc/passwd", "a\\b", "C:x", "a/b:stream", "con:", "a//b", "./a", "a/"})
        EXPECT_FALSE(ash::IsSafeRelativePath(bad)) << bad;
}

std::string GoodBundle() {
    return Bundle({
        {"atlas", "Texture", Png(8, 4)},
        {"left", "Sprite", SpriteJson("atlas", {0, 0, 4, 4})},
        {"right", "Sprite", SpriteJson("atlas", {4, 0, 4, 4})},
        {"notes", "TextAsset", std::string("bytes\0with nul", 14)},
        {"grey", "Material", R"({"shader":"Effect/SimpleBW","properties":{"_Factor":{"float":0.5},"_MainTex":{"texture":"atlas"}}})"},
        {"hero_Data", "SkeletonData", R"({"armature":{"name":"hero","bones":[{"name":"root"}],
            "animations":[{"name":"idle","duration":1,"playTimes":0,"events":[{"time":0.5,"name":"hit"}]}]}})"},
        {"Badge", "Template", R"({"name":"Badge","components":[{"type":"Badge","fields":{"icon":{"asset":"left"},"look":{"asset":"grey"}}}]})"},
    });
}

TEST(AssetBundle, LoadsEveryTypeAndSharesLoadedAssets) {
    ash::World world;
    ash::ComponentRegistry::Instance().Register<Badge>().Field("icon", &Badge::icon).Field("look", &Badge::look);
    std::string err;
    auto b = AssetBundle::OpenMemory(GoodBundle(), "good", &err);
    ASSERT_TRUE(b) << err;
    EXPECT_EQ(b->AssetNames().size(), 7u);

    auto left = b->Load<ash::Sprite>("left");
    auto right = b->Load<ash::Sprite>("right");
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->texture(), right->texture());  // one atlas texture for both
    EXPECT_EQ(left, b->Load<ash::Sprite>("left"));
    EXPECT_EQ(right->rect().x, 4);
    EXPECT_EQ(b->Load<ash::TextAsset>("notes")->bytes().size(), 14u);
    EXPECT_EQ(b->Load<ash::Material>("grey")->GetTexture("_MainTex"), left->texture());
    EXPECT_EQ(b->Load<ash::SkeletonData>("hero_Data")->FindAnimation("idle")->frameEvents.at(0).name, "hit");
    EXPECT_FALSE(b->Load<ash::Texture>("left"));  // a name of another type
    EXPECT_EQ(b->LoadAllAssets("Sprite").size(), 2u);
    EXPECT_EQ(b->ReadAsset("notes")->size(), 14u);

    auto tmpl = b->Load<ash::TemplateAsset>("Badge");
    ASSERT_TRUE(tmpl);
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
    auto index = [](const std::string& json) { return Zip({{"index.json", json}, {"a", "x"}}); };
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
        {"unknown type", index(R"({"assets":[{"name":"n","type":"Mesh","entry":"a"}]})"), "unknown type"},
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
    bytes[at] = 'X';  // stored entry: the CRC no longer matches
    auto b = AssetBundle::OpenMemory(bytes, "b");
    ASSERT_TRUE(b);
    ash::LogCapture log;
    EXPECT_TRUE(b->Load<ash::TextAsset>("fine"));
    EXPECT_FALSE(b->Load<ash::TextAsset>("crc"));
    EXPECT_FALSE(b->Load<ash::Texture>("pic"));
    EXPECT_FALSE(b->Load<ash::Sprite>("orphan"));
    EXPECT_TRUE(log.Contains("damaged"));
    EXPECT_TRUE(log.Contains("not a PNG"));
    EXPECT_TRUE(log.Contains("texture \"nothing\" is missing"));
}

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
    EXPECT_TRUE(m->GetAllDependencies("e.cask3d").empty());
    EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
    EXPECT_TRUE(log.Contains("../evil.cask3d"));
    EXPECT_TRUE(log.Contains("listed twice"));
    EXPECT_THROW(ash::AssetBundleManifest::Parse("[]"), std::invalid_argument);
}

TEST(SkeletonData, ReadsTheFormatAndNamesFaults) {
    auto d = ash::SkeletonData::Parse(R"({"name":"hero","frameRate":30,"armature":{"name":"hero",
        "bones":[{"name":"root"},{"name":"arm","parent":"root","transform":{"x":2,"rotation":90},"length":10}],
        "slots":[{"name":"body","bone":"arm","images":["hero_body","hero_body2"],"displayIndex":1}],
        "animations":[{"name":"attack","duration":0.8,"playTimes":1,
            "events":[{"time":0.6,"name":"b"},{"time":0.2,"name":"a"}],"sounds":[{"time":0.1,"sound":"sfx_hit"}],
            "bones":[{"bone":"arm","keys":[{"time":0.4,"rotation":45},{"time":0}]}]}]}})");
    EXPECT_EQ(d->bones()[1].parent, 0);
    EXPECT_EQ(d->bones()[1].pose.rotation, 90);
    EXPECT_EQ(d->slots()[0].displayIndex, 1);
    const auto* a = d->FindAnimation("attack");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frameEvents[0].name, "a");  // sorted by time
    EXPECT_EQ(a->soundEvents[0].name, "sfx_hit");
    EXPECT_EQ(a->bones[0].keys[1].pose.rotation, 45);

    struct Case {
        const char* json;
        const char* message;
    } bad[] = {
        {"[]", "top level"},
        {R"({"armature":{"name":"x","bones":[{"name":"a","parent":"b"},{"name":"b"}]}})", "not listed before"},
        {R"({"armature":{"name":"x","slots":[{"name":"s","bone":"none"}]}})", "missing bone"},
        {R"({"armature":{"name":"x","animations":[{"name":"i","duration":1},{"name":"i","duration":1}]}})", "two animations"},
        {R"({"armature":{"name":"x","animations":[{"name":"i","duration":1,"events":[{"time":2,"name":"e"}]}]}})", "outside"},
        {R"({"armature":{"name":"x","slots":[]},"frameRate":0})", "frameRate"},
    };
    for (const auto& c : bad) {
        try {
            ash::SkeletonData::Parse(c.json);
            ADD_FAILURE() << c.json;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
