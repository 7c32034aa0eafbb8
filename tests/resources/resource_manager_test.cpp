/*
 * Tests how the ResourceManager gets from a requested name to an asset: the manifest resolves the
 * short name, dependencies are loaded ahead of the bundle, enciphered files are opened, and
 * bundles stay cached until they are unloaded. Most tests write a manifest with Init and bundle
 * files with Put, then load by short name and inspect the result, the public `bundles` cache or
 * the captured log. Files are often rewritten or removed between loads, so that the text returned
 * tells whether the disk or the cache was used.
 */
#include "resources/resource_manager.h"

#include "engine/assets/asset_ref.h"
#include "engine/core/log.h"
#include "resources_fixture.h"

namespace {

using namespace restest;
using Ashframe::ResourceManager;

// A bundle with a single text asset "t". The text marks which file, or which version of it, a load
// has read.
std::string Text(const std::string& s) { return Bundle({{"t", "TextAsset", s}}); }

TEST_F(ResourcesTest, InitializeReadsTheManifestAndKeepsTheFixedBundles) {
    bool ready = false;
    Put("StreamingAssets", ManifestBundle({{"ui/ui.cask3d", {}}, {"lua/lua.cask3d", {}}}));
    ASSERT_TRUE(rm->Initialize("StreamingAssets", [&] { ready = true; }));
    EXPECT_TRUE(ready);
    EXPECT_EQ(rm->m_BaseDownloadingURL, Ashframe::Util::GetRelativePath());
    EXPECT_EQ(rm->m_AllManifest, (std::vector<std::string>{"ui/ui.cask3d", "lua/lua.cask3d"}));
    // The extra entry is the manifest's own name, appended after the fixed list so that unloading
    // keeps the manifest bundle too.
    EXPECT_EQ(rm->mConstBundleNames.size(), ResourceManager::KeptBundles().size() + 1);
    EXPECT_EQ(rm->mConstBundleNames.back(), "StreamingAssets");
}

// Goes through three failures in turn: no file, bytes that are not a bundle, and a valid bundle
// without a manifest. Each must return false and leave the ready callback uncalled.
TEST_F(ResourcesTest, MissingOrBrokenManifestNeverReportsReady) {
    bool ready = false;
    ash::LogCapture log;
    EXPECT_FALSE(rm->Initialize("StreamingAssets", [&] { ready = true; }));
    Put("StreamingAssets", "truncated garbage");
    EXPECT_FALSE(rm->Initialize("StreamingAssets", [&] { ready = true; }));
    Put("StreamingAssets", Text("no manifest in here"));
    EXPECT_FALSE(rm->Initialize("StreamingAssets", [&] { ready = true; }));
    EXPECT_FALSE(ready);
    EXPECT_TRUE(log.Contains("得不到正确的assetBundle：StreamingAssets"));
}

TEST_F(ResourcesTest, ResolvesShortNamesThroughTheManifest) {
    Init({{"prefab/tools_guideui.cask3d", {}}, {"a/dup.cask3d", {}}, {"b/dup.cask3d", {}}});
    // A name is matched without regard to case, with or without its extension, and with or without
    // its folder: "Tools_GuideUI" is looked up as "tools_guideui.cask3d" and found under prefab/.
    // The manifest's own name must match exactly. Parent steps, backslashes and absolute paths
    // resolve to nothing.
    struct Case {
        const char* name;
        std::optional<std::string> path;
    } cases[] = {
        {"Tools_GuideUI.cask3d", "prefab/tools_guideui.cask3d"},
        {"Tools_GuideUI", "prefab/tools_guideui.cask3d"},
        {"prefab/Tools_GuideUI", "prefab/tools_guideui.cask3d"},
        {"dup", "a/dup.cask3d"},  // the first in manifest order
        {"StreamingAssets", "StreamingAssets"},
        {"streamingassets", std::nullopt},  // another case is an ordinary short name
        {"missing", std::nullopt},
        {"../escape", std::nullopt},
        {"a\\dup", std::nullopt},
        {"/abs/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rm->ResolveBundleName(c.name), c.path) << c.name;
}

TEST_F(ResourcesTest, LoadsInRequestedOrderWithEmptyElementsAndNothingForMissingBundles) {
    Init({{"ui/panel.cask3d", {}}});
    Put("ui/panel.cask3d", Bundle({{"A", "Template", R"({"name":"A"})"}, {"B", "Template", R"({"name":"B"})"},
                                   {"t", "TextAsset", "hello"}}));
    // The result has one element per requested name, in the order of the request. "nope" is not in
    // the bundle, so its place holds null and A stays at index 2 instead of moving up.
    auto got = rm->LoadPrefab("panel", std::vector<std::string>{"B", "nope", "A"});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0]->GetName(), "B");
    EXPECT_FALSE((*got)[1]);
    EXPECT_EQ((*got)[2]->GetName(), "A");
    EXPECT_EQ(rm->LoadText("PANEL.cask3d", "t")->at(0)->text(), "hello");
    EXPECT_FALSE(rm->LoadText("panel", "A")->at(0));  // a template is not a text asset

    ash::LogCapture log;
    // A missing bundle gives no list at all, unlike a missing asset, which gives a list with a
    // null element.
    EXPECT_FALSE(rm->LoadPrefab("nothere", "A"));
    EXPECT_TRUE(log.Contains("得不到正确的assetBundle：nothere.cask3d"));
}

TEST_F(ResourcesTest, DependenciesLoadFirstOnceEvenInCyclesAndMissingOnesDoNotBlock) {
    // a needs b, b needs c and a, and c needs gone and b, so the walk meets a and b a second time.
    // It must end there, load each bundle once and carry on past gone, which is in the manifest
    // but has no file yet.
    Init({{"a.cask3d", {"b.cask3d"}}, {"b.cask3d", {"c.cask3d", "a.cask3d"}}, {"c.cask3d", {"gone.cask3d", "b.cask3d"}},
          {"gone.cask3d", {}}});
    Put("a.cask3d", Text("a"));
    Put("b.cask3d", Text("b"));
    Put("c.cask3d", Text("c"));
    ash::LogCapture log;
    auto t = rm->LoadText("a", "t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->at(0)->text(), "a");
    EXPECT_EQ(rm->bundles.size(), 4u);  // the manifest, a, b, c; the missing one is not cached
    EXPECT_TRUE(rm->bundles.count("b.cask3d") && rm->bundles.count("c.cask3d"));
    EXPECT_TRUE(log.Contains("gone.cask3d"));
    // A later request tries the missing bundle again.
    Put("gone.cask3d", Text("g"));
    // Works because the failed attempt left nothing in the cache; a remembered failure would hide
    // the new file.
    EXPECT_EQ(rm->LoadText("gone", "t")->at(0)->text(), "g");
}

TEST_F(ResourcesTest, ALongDependencyChainLoadsOnceEachUpToTheCap) {
    // b0 -> b1 -> ... -> b4999: one manifest walk, not one per level, and cut at the cap.
    const size_t n = 5000, cap = ash::AssetBundleManifest::kMaxDependencyChain;
    std::vector<std::pair<std::string, std::vector<std::string>>> chain;
    for (size_t i = 0; i < n; ++i)
        chain.push_back({"b" + std::to_string(i) + ".cask3d",
                         i + 1 < n ? std::vector<std::string>{"b" + std::to_string(i + 1) + ".cask3d"} : std::vector<std::string>{}});
    Init(chain);
    // Files are written up to b(cap + 1), one past the last bundle that may load. Its absence from
    // the cache then proves the cut, since its file does exist.
    for (size_t i = 0; i <= cap + 1; ++i) Put("b" + std::to_string(i) + ".cask3d", Text(std::to_string(i)));
    ash::LogCapture log;
    auto t = rm->LoadText("b0", "t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->at(0)->text(), "0");
    EXPECT_EQ(rm->bundles.size(), cap + 2);  // the manifest, b0 and the cap's worth of dependencies
    EXPECT_TRUE(rm->bundles.count("b" + std::to_string(cap) + ".cask3d"));
    EXPECT_FALSE(rm->bundles.count("b" + std::to_string(cap + 1) + ".cask3d"));
    EXPECT_TRUE(log.Contains("longer than " + std::to_string(cap) + " links"));
}

TEST_F(ResourcesTest, UnloadingDropsAllButKeptBundlesAndLaterLoadsReadTheFileAgain) {
    Init({{"ui/ui.cask3d", {}}, {"font/simkai.cask3d", {}}});
    Put("ui/ui.cask3d", Text("first"));
    Put("font/simkai.cask3d", Text("kept"));
    auto before = rm->LoadText("ui", "t")->at(0);
    EXPECT_EQ(rm->LoadText("simkai", "t")->at(0)->text(), "kept");
    // Both files change on disk before the unload. Afterwards "second" can only come from reading
    // ui again, and "kept" only from the cache, because the file of simkai is gone.
    Put("ui/ui.cask3d", Text("second"));
    Remove("font/simkai.cask3d");
    rm->UnLoadAllAssetBundles();
    EXPECT_EQ(before->text(), "first");  // assets already loaded stay alive
    EXPECT_EQ(rm->LoadText("ui", "t")->at(0)->text(), "second");
    EXPECT_EQ(rm->LoadText("simkai", "t")->at(0)->text(), "kept");  // served from the cache
    EXPECT_TRUE(rm->bundles.count("StreamingAssets"));
}

TEST_F(ResourcesTest, EncipheredBundlesAreReadThroughTheCipher) {
    Init({{"lua/lua.cask3d", {}}, {"lua/lua_view.cask3d", {}}, {"lua/lua_common.cask3d", {}}, {"lua/lua_logic.cask3d", {}},
          {"plain/tagged.cask3d", {}}});
    const auto& c = Ashframe::AES::Current();
    Put("lua/lua.cask3d", c.Seal(Bundle({{"Main.lua.bytes", "TextAsset", "print(1)"}})));
    Put("lua/lua_view.cask3d", Bundle({{"V.lua.bytes", "TextAsset", "plain"}}));  // listed, stored plain
    // Flipping a byte of the next-to-last block flips the same byte of the last plaintext block:
    // the padding byte leaves 1..16, so the padding check always fails (a change in the last block
    // itself would leave valid padding now and then).
    std::string tampered = c.Seal(Text("x"));
    // The last 16 bytes are the final block, so size - 17 is the last byte of the block before it.
    // A padding byte of 1 becomes 0x32 (50) and one of 16 becomes 0x23 (35), both above 16.
    tampered[tampered.size() - 17] ^= 0x33;
    Put("lua/lua_common.cask3d", tampered);
    // Three bytes follow the tag, less than one 16-byte block, so this is refused for its length
    // before padding matters.
    Put("lua/lua_logic.cask3d", "OrvelEncryptXYZ");  // the tag and a cut-off ciphertext
    Put("plain/tagged.cask3d", c.Seal(Text("not listed")));

    EXPECT_EQ(rm->LoadText("lua", "Main.lua.bytes")->at(0)->text(), "print(1)");
    EXPECT_EQ(rm->LoadText("lua_view", "V.lua.bytes")->at(0)->text(), "plain");
    ash::LogCapture log;
    EXPECT_FALSE(rm->LoadText("lua_common", "t"));
    EXPECT_FALSE(rm->LoadText("lua_logic", "t"));
    EXPECT_FALSE(rm->LoadText("tagged", "t"));  // not in the list: read directly, and not a zip
    EXPECT_TRUE(log.Contains("bad padding"));
    EXPECT_TRUE(log.Contains("whole number of AES blocks"));
    EXPECT_TRUE(log.Contains("得不到正确的assetBundle：lua/lua_common.cask3d"));
}

TEST_F(ResourcesTest, TheKeyIsDerivedOnceAndFollowsChangedSettings) {
    const ash::BundleCipher* first = &Ashframe::AES::Current();
    // The same address twice shows that the derived cipher is kept between calls and not built
    // anew.
    EXPECT_EQ(first, &Ashframe::AES::Current());
    auto s = CipherSettings();
    s.bundlePassPhrase = "other9chr";
    Ashframe::Settings::SetCurrent(s);
    EXPECT_NE(first->key(), Ashframe::AES::Current().key());
    s.bundlePassPhrase = "";
    Ashframe::Settings::SetCurrent(s);
    // Changed settings take effect on the next call to Current(), which throws when the pass
    // phrase is empty.
    EXPECT_THROW(Ashframe::AES::Current(), ash::BundleCipherError);
    // Without a key, a plain bundle is still readable and a sealed one is refused.
    Put("p", "plain bytes");
    EXPECT_EQ(Ashframe::AES::AESFileByteDecrypt(dir / "ashframe/p"), "plain bytes");
    Put("s", "OrvelEncrypt0123456789abcdef");
    ash::LogCapture log;
    // Here the missing key ends in an empty result and a log line, not in the exception that
    // Current() throws, so a caller has to test the result.
    EXPECT_FALSE(Ashframe::AES::AESFileByteDecrypt(dir / "ashframe/s"));
    EXPECT_TRUE(log.Contains("密钥不得为空"));
}

TEST_F(ResourcesTest, BuiltinResourcesInTheirForms) {
    dir.Write("builtin/Lua/main.txt", "return 1");
    dir.Write("builtin/Data/updateApk.txt", "1.0.100|1|a.apk");
    // The script name is matched without regard to case: "MAIN" finds main.txt.
    EXPECT_EQ(rm->LoadScript("Lua", "MAIN"), "return 1");
    // The target file exists, so the refusal is due to the "../" that leads out of the script
    // folder.
    EXPECT_FALSE(rm->LoadScript("Lua", "../Data/updateApk"));
    auto t = std::dynamic_pointer_cast<ash::TextAsset>(rm->LoadFromResource("Data/updateApk"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text(), "1.0.100|1|a.apk");
    // Counts one for the callback that receives the very object loaded above and one for the
    // callback that receives null. A total of 2 shows that both ran before the calls returned, and
    // that a missing resource still calls back.
    int calls = 0;
    rm->LoadFromResource("Data/updateApk", [&](std::shared_ptr<ash::Asset> a) { calls += a == t; }, false);
    rm->LoadFromResource("Data/none", [&](std::shared_ptr<ash::Asset> a) { calls += !a; }, true);
    EXPECT_EQ(calls, 2);
    auto list = rm->LoadFromResourceAsync("Data/none", false);
    // A missing resource gives a list with one null element, not an empty list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0]);
}

TEST_F(ResourcesTest, TemplatesReferenceAssetsOfOtherBundles) {
    Init({{"ui/panel.cask3d", {"spriteset/icons.cask3d"}}, {"spriteset/icons.cask3d", {}}});
    Put("spriteset/icons.cask3d", Bundle({{"atlas", "Texture", Png(2, 2)}, {"star", "Sprite", SpriteJson("atlas")}}));
    Put("ui/panel.cask3d", Bundle({{"Panel", "Template", R"({"name":"Panel","children":[{"name":"x"}]})"}}));
    auto p = rm->LoadPrefab("panel", "Panel");
    ASSERT_TRUE(p && p->at(0));
    // The test never asked for icons by name; it is loaded because the manifest lists it as a
    // dependency of panel.
    EXPECT_TRUE(rm->bundles.count("spriteset/icons.cask3d"));
    auto star = ash::ResolveAssetRef("icons", "star", "Sprite");
    ASSERT_TRUE(star);
    // Both routes must give the same object, not two copies of the sprite.
    EXPECT_EQ(star, rm->LoadSprite("icons", "star")->at(0));
    // An empty name with true asks for all assets of the type. The bundle also holds a texture,
    // which is not counted, so the size is 1.
    EXPECT_EQ(rm->LoadSprite("icons", "", true)->size(), 1u);
}

}  // namespace
