// Runs the real ashpack executable of the build folder on small content source folders.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "base/facade.h"
#include "base/hash.h"
#include "base/manager_name.h"
#include "base/settings.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/assets/template_asset.h"
#include "engine/scene3d/gltf_fixture.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/core/scene_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "resources/bundle_aes.h"
#include "resources/resource_manager.h"
#include "script/lua_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace bundletest;

// Packs small source folders by running the ashpack program as a child process, then judges it by
// exit code, printed text and the files it wrote. The fixture lays out a complete valid source in
// a temporary folder, and its tests add to or spoil that source before packing. Some then move the
// output under a client data folder and load it through the real resource and script managers,
// which works only when packer and client use the same cipher settings. Those tests swap
// process-wide paths and settings, and put them back after the world is gone.
struct PackRun {
    int code;
    std::string output;
};

// The command goes through a shell with `args` pasted in as it is, so callers must quote paths
// themselves. Standard error is merged into the captured output, which is how the failure tests
// can search for messages.
PackRun Ashpack(const std::string& args) {
    const std::string exe = std::string(ASH_BINARY_DIR) + "/tools/ashpack";
    if (!fs::exists(exe)) return {-1, "ashpack is not built: build the ashpack target first"};
    std::string cmd = "'" + exe + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    char buf[4096];
    // Reads until end of file before closing the pipe, so a long output cannot block the child,
    // and pclose then only has to collect its exit status.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = ::pclose(p);
    // A child ended by a signal has no exit status and is reported as -1. That is also the code
    // for a missing executable, so a nonzero code alone does not show that ashpack refused its
    // input.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// One text serves both sides: the fixture writes it to the file given to --settings, and the
// client tests parse the same string. If the two differed, the client could not decipher the
// packed bundles.
const char* kSettings = "[bundles]\npass_phrase = vErX7IZvm\nsalt = ZASA/ouNVQYAR15SRP9oAw==\niv = Onn0HVAZMOUT8JzFQ2mR1g==\n";

// Each test gets its own temporary folder with a fresh valid source in it. Tests add or overwrite
// files through `dir` and then call Ashpack with the result of Args.
class AshpackTest : public ::testing::Test {
protected:
    void SetUp() override { MakeSource(); }
    /// A fresh source folder (and settings file).
    void MakeSource() {
        // MakeSource also runs between the cases of one test, so files added by the previous case
        // must go. The error code keeps a folder that does not exist yet from throwing. Only src
        // and out are cleared; other folders below `dir` stay.
        std::error_code ec;
        fs::remove_all(dir / "src", ec);
        fs::remove_all(dir / "out", ec);
        // Rewritten every time, because some failure cases replace this file with bad settings.
        settings = dir.Write("ashclient.ini", kSettings);
        src = dir / "src";
        // The dependency list is left empty on purpose: the template below names a sprite in
        // sprite_toolsui, and the first test expects that bundle among the direct dependencies all
        // the same.
        dir.Write("src/bundles/prefab/Tools_GuideUI/bundle.json", R"({"dependencies": []})");
        dir.Write("src/bundles/prefab/Tools_GuideUI/Tools_GuideUI.template.json",
                  R"({"name":"Tools_GuideUI","children":[{"name":"icon"}],
                      "components":[{"type":"Unknown","fields":{"pic":{"asset":"star","bundle":"sprite_toolsui"}}}]})");
        dir.Write("src/bundles/spriteset/sprite_toolsui/bundle.json", R"({"sprites": "each"})");
        dir.Write("src/bundles/spriteset/sprite_toolsui/star.png", Png(4, 4));
        dir.Write("src/bundles/spriteset/sprite_toolsui/ui_text.txt", "hello");
        dir.Write("src/lua/Main.lua", "Main = {} function Main.entrace() end");
        dir.Write("src/lua/Common/Util.lua", "return {}");
        // Nested script folders are joined with underscores in the bundle name, so
        // dir/sub/deep.lua ends up in lua/lua_dir_sub.cask3d.
        dir.Write("src/lua/dir/sub/deep.lua", "return 2");
        dir.Write("src/updateApk.txt", "1.0.100|35|game.apk\n");
    }
    // Quotes the source, output and settings paths for the shell. `extra` is appended unquoted so
    // that it can carry several options, and must quote its own paths.
    std::string Args(const std::string& out, const std::string& extra = "") {
        return "'" + src + "' '" + out + "' --settings '" + settings + "' " + extra;
    }

    TempDir dir;
    std::string settings, src;
};

// Maps each regular file's path relative to `root`, with forward slashes, to its whole content.
// Comparing two such maps therefore compares both the set of files and their bytes; empty folders
// do not count.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadAll(e.path().string());
    return out;
}

TEST_F(AshpackTest, SameInputGivesTheSameBytesAndTheClientReadsThem) {
    // A DragonBones export in a bundle, and one among checked built-in resources.
    const std::string atlasPng = skeleton_fixture::Atlas()->EncodePng();
    // This bundle lies directly under bundles, so it is loaded below as hero.cask3d without a
    // folder in front.
    dir.Write("src/bundles/hero/bundle.json", R"({"dependencies": []})");
    dir.Write("src/bundles/hero/hero_ske.json", skeleton_fixture::Ske());
    dir.Write("src/bundles/hero/hero_tex.json", skeleton_fixture::Tex());
    dir.Write("src/bundles/hero/hero_tex.png", atlasPng);
    dir.Write("builtin/Anim/boss_ske.json", skeleton_fixture::Ske("boss"));
    dir.Write("builtin/Anim/boss_tex.json", skeleton_fixture::Tex("boss"));
    dir.Write("builtin/Anim/boss_tex.png", atlasPng);
    PackRun a = Ashpack(Args(dir / "out1", "--builtin '" + (dir / "builtin") + "'"));
    ASSERT_EQ(a.code, 0) << a.output;
    // The second run leaves out --builtin and adds --quiet, yet must give an identical tree. The
    // built-in resources are thus only checked and leave no trace in the output.
    PackRun b = Ashpack(Args(dir / "out2", "--quiet"));
    ASSERT_EQ(b.code, 0) << b.output;
    auto t1 = Tree(dir / "out1"), t2 = Tree(dir / "out2");
    EXPECT_EQ(t1, t2);
    for (const char* f : {"StreamingAssets", "files.txt", "lua/lua.cask3d", "lua/lua_common.cask3d",
                          "lua/lua_dir_sub.cask3d", "prefab/tools_guideui.cask3d", "spriteset/sprite_toolsui.cask3d"})
        EXPECT_TRUE(t1.count(f)) << f;

    // files.txt: path|md5|size for every other file.
    std::istringstream lines(t1["files.txt"]);
    size_t listed = 0;
    for (std::string line; std::getline(lines, line); ++listed) {
        // For a line "lua/lua.cask3d|md5|120" with a 32-digit hash, p1 is 14 and p2 is 47: the
        // path is the first 14 characters, the hash the 32 from position 15, and the size what
        // follows position 47.
        auto p1 = line.find('|'), p2 = line.rfind('|');
        std::string path = line.substr(0, p1);
        ASSERT_TRUE(t1.count(path)) << line;
        EXPECT_EQ(line.substr(p1 + 1, p2 - p1 - 1), Ashframe::Hash::Md5Hex(t1[path]));
        EXPECT_EQ(line.substr(p2 + 1), std::to_string(t1[path].size()));
    }
    // One less than the number of files, because files.txt does not list itself.
    EXPECT_EQ(listed, t1.size() - 1);
    // Enciphered bundles begin with this 12-byte marker, while a plain one is a zip archive
    // beginning with "PK".
    EXPECT_EQ(t1["lua/lua.cask3d"].substr(0, 12), "OrvelEncrypt");
    EXPECT_EQ(t1["lua/lua_dir_sub.cask3d"].substr(0, 2), "PK");  // not in the enciphered list

    // The client, with the same settings, reads what the packer wrote.
    auto saved = Ashframe::Settings::Current();
    // The path and the settings are process-wide, so both are kept here and put back at the end
    // for the tests that run later.
    auto savedPath = ash::Paths::persistentDataPath;
    Ashframe::Settings::SetCurrent(Ashframe::Settings::Parse(kSettings, "test"));
    fs::create_directories(dir / "data");
    // The client looks in the ashframe folder below its persistent data path. A rename does not
    // create parent folders, so data must exist first, and out1 is gone afterwards, which is why
    // its tree was read earlier.
    fs::rename(dir / "out1", dir / "data/ashframe");
    ash::Paths::persistentDataPath = dir / "data";
    {
        // The inner block ends the world, and the manager in it, before the path and settings are
        // restored.
        ash::World world;
        auto* rm = ash::SceneObject::Create("GameManager")->AddComponent<Ashframe::ResourceManager>();
        ASSERT_TRUE(rm->Initialize("StreamingAssets", nullptr));
        EXPECT_EQ(rm->m_AssetBundleManifest->GetDirectDependencies("prefab/tools_guideui.cask3d"),
                  std::vector<std::string>{"spriteset/sprite_toolsui.cask3d"});
        // Packed scripts are stored as text assets with ".bytes" added to the file name. Bundle
        // names are accepted without the extension here and with it for the prefab below.
        EXPECT_NE(rm->LoadText("lua", "Main.lua.bytes")->at(0)->text().find("Main.entrace"), std::string::npos);
        EXPECT_EQ(rm->LoadText("lua_common", "Util.lua.bytes")->at(0)->text(), "return {}");
        EXPECT_TRUE(rm->LoadPrefab("Tools_GuideUI.cask3d", "Tools_GuideUI")->at(0));
        // Must come before the LoadSprite call, which asks for this bundle itself and would hide a
        // dependency that was not loaded.
        EXPECT_TRUE(rm->bundles.count("spriteset/sprite_toolsui.cask3d"));  // loaded as a dependency
        EXPECT_TRUE(rm->LoadSprite("sprite_toolsui", "star")->at(0));
        EXPECT_TRUE(rm->LoadTexture("sprite_toolsui", "star")->at(0));
        EXPECT_EQ(rm->LoadText("sprite_toolsui", "ui_text")->at(0)->text(), "hello");
        // The asset name comes from the file: hero_ske.json is loaded as hero_Data.
        auto hero = rm->LoadAnim("hero.cask3d", "hero_Data");
        ASSERT_TRUE(hero && !hero->empty() && hero->at(0));
        EXPECT_EQ(hero->at(0)->armatureName(), "hero");
        EXPECT_EQ(hero->at(0)->texture()->width(), 64);
    }
    ash::Paths::persistentDataPath = savedPath;
    Ashframe::Settings::SetCurrent(saved);
}

// A glTF model in a bundle folder becomes its meshes, materials and a template the client builds.
TEST_F(AshpackTest, PacksAGltfModelIntoATemplate) {
    ash::test::GltfFiles g;
    // Nine floats read as VEC3 give three vertices, the count expected from the mesh filter at the
    // end. The primitive has no index list.
    const int pos = g.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    nlohmann::json prim = {{"attributes", {{"POSITION", pos}}}, {"material", 0}};
    g.gltf["meshes"] = nlohmann::json::array({nlohmann::json{{"primitives", nlohmann::json::array({prim})}}});
    g.gltf["materials"] = nlohmann::json::array({nlohmann::json{{"name", "Skin"}}});
    g.gltf["nodes"] = nlohmann::json::array({nlohmann::json{{"name", "Body"}, {"mesh", 0}}});
    // The fixture writes the model to a file of its own, so its bytes are copied into the bundle
    // folder under the name the packer should see.
    const std::string glb = g.WriteGlb("Hero");
    dir.Write("src/bundles/model/Hero/bundle.json", "{}");
    std::ifstream in(glb, std::ios::binary);
    dir.Write("src/bundles/model/Hero/Hero.glb", std::string(std::istreambuf_iterator<char>(in), {}));
    PackRun r = Ashpack(Args(dir / "out"));
    ASSERT_EQ(r.code, 0) << r.output;
    ash::World world;
    ash::RegisterScene3DComponents();
    // The folder model/Hero becomes a lower-case bundle path, while the assets inside keep their
    // case. The bundle is opened directly here, without a resource manager or a manifest.
    auto bundle = ash::AssetBundle::OpenFile(dir / "out/model/hero.cask3d");
    ASSERT_NE(bundle, nullptr);
    auto tmpl = bundle->Load<ash::TemplateAsset>("Hero");
    ASSERT_NE(tmpl, nullptr);
    // Meshes are named after the model file and their index, materials by their own name in the
    // model.
    EXPECT_NE(bundle->Load<ash::Mesh>("Hero_mesh0"), nullptr);
    EXPECT_NE(bundle->Load<ash::Material>("Skin"), nullptr);
    ash::SceneObject* hero = tmpl->Instantiate();
    ASSERT_NE(hero, nullptr);
    ash::SceneObject* body = hero->FindChild("Body");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetComponent<ash::MeshFilter>(), nullptr);
    EXPECT_EQ(body->GetComponent<ash::MeshFilter>()->sharedMesh->vertexCount(), 3u);
    ASSERT_NE(body->GetComponent<ash::MeshRenderer>(), nullptr);
    EXPECT_EQ(body->GetComponent<ash::MeshRenderer>()->sharedMaterials.at(0)->GetName(), "Skin");
}

// The script host starts from what the packer wrote: "Main.lua" from the enciphered "lua" bundle,
// a module from the enciphered "lua_common" bundle, and a damaged bundle only costs its own scripts.
TEST_F(AshpackTest, TheScriptHostRunsThePackedScripts) {
    // pcall returns false and a message for the broken module, and tostring uses only its first
    // argument, so the result should read "packed-42:false". Without pcall the error would end
    // Main.entrace before the result was set.
    dir.Write("src/lua/Main.lua",
              "Main = {}\n"
              "function Main.entrace()\n"
              "  local util = require 'Common/Util'\n"
              "  Main.result = util.answer .. ':' .. tostring(pcall(require, 'Logic/Broken'))\n"
              "end\n");
    dir.Write("src/lua/Common/Util.lua", "return { answer = 'packed-42' }");
    dir.Write("src/lua/Logic/Broken.lua", "return 1");
    PackRun r = Ashpack(Args(dir / "out"));
    ASSERT_EQ(r.code, 0) << r.output;
    // Damage the "lua_logic" bundle's ciphertext after packing.
    const fs::path broken = dir / "out/lua/lua_logic.cask3d";
    ASSERT_TRUE(fs::exists(broken));
    std::string bytes = ReadAll(broken.string());
    ASSERT_EQ(bytes.substr(0, 12), "OrvelEncrypt");
    // Flips bits in the last byte and in the byte 16 before it, which lie in neighbouring AES
    // blocks. The length and the marker at the front stay intact, so the file still looks like an
    // enciphered bundle and the damage only shows once it is deciphered.
    bytes.back() ^= 0x5a;
    bytes[bytes.size() - 17] ^= 0x5a;
    dir.Write("out/lua/lua_logic.cask3d", bytes);

    auto saved = Ashframe::Settings::Current();
    auto savedPath = ash::Paths::persistentDataPath;
    Ashframe::Settings::SetCurrent(Ashframe::Settings::Parse(kSettings, "test"));
    fs::create_directories(dir / "data");
    fs::rename(dir / "out", dir / "data/ashframe");
    ash::Paths::persistentDataPath = dir / "data";
    // SetCurrent hands back the device it replaces. It is held here and moved back after the world
    // has ended.
    auto previousDevice = ash::Device::SetCurrent(ash::Device::CreateNull(dir / "data"));
    {
        ash::LogCapture log;
        ash::World world(std::make_unique<ash::VirtualClock>());
        // The facade outlives single tests, so it is reset before use, and again at the end of the
        // block while the world and the log capture still exist.
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        auto* host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        ASSERT_NE(host, nullptr);
        // InitStart runs Main.entrace from the packed "lua" bundle, so Main.result is already set
        // when it is read on the next line.
        host->InitStart();
        auto result = host->DoString("return Main.result", "=test");
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result[0].As<std::string>(), "packed-42:false");
        EXPECT_TRUE(log.Contains("lua_logic")) << "the damaged bundle is named in the log";
        Ashframe::AppFacade::Reset();
    }
    ash::Device::SetCurrent(std::move(previousDevice));
    ash::Paths::persistentDataPath = savedPath;
    Ashframe::Settings::SetCurrent(saved);
}

// The server layout puts a folder per platform below the output, holding the bundles, the version
// line under Data and the package under apk.
TEST_F(AshpackTest, WritesTheUpdateServerLayout) {
    std::string apk = dir.Write("game.apk", "pretend package");
    PackRun r = Ashpack(Args(dir / "site", "--layout server --platform Android --apk '" + apk + "'"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "site/Android/AssetBundles_2022_64/files.txt"));
    EXPECT_TRUE(fs::exists(dir / "site/Android/AssetBundles_2022_64/lua/lua.cask3d"));
    // The line comes from the source's updateApk.txt without its line break. The size field stays
    // 35 although the package given is 15 bytes long, so it is not measured from the file.
    EXPECT_EQ(ReadAll(dir / "site/Android/Data/updateApk.txt"), "1.0.100|35|game.apk");
    EXPECT_EQ(ReadAll(dir / "site/Android/apk/game.apk"), "pretend package");
    // --apk-version takes the place of the line in the source folder, and works without a package
    // file.
    PackRun v = Ashpack(Args(dir / "site2", "--layout server --platform Ios --apk-version '2.0.105|40|new.apk'"));
    ASSERT_EQ(v.code, 0) << v.output;
    EXPECT_EQ(ReadAll(dir / "site2/Ios/Data/updateApk.txt"), "2.0.105|40|new.apk");
}

// Each case spoils one thing in a valid source and expects a failing exit code and a message that
// points at the cause.
TEST_F(AshpackTest, FailsWithTheFileAtFault) {
    struct Case {
        const char* what;
        // Runs in the loop after MakeSource, not while the table is built; otherwise the fresh
        // source would wipe out the change.
        std::function<void()> spoil;
        std::string extra;
        std::string message;
    } cases[] = {
        {"backslash in a file name", [&] { dir.Write("src/bundles/spriteset/sprite_toolsui/a\\b.txt", "x"); }, "",
         "backslash"},
        {"dot-dot dependency", [&] { dir.Write("src/bundles/prefab/Tools_GuideUI/bundle.json", R"({"dependencies":["../up"]})"); },
         "", "bundle.json: the dependency \"../up.cask3d\" is refused"},
        {"missing dependency", [&] { dir.Write("src/bundles/prefab/Tools_GuideUI/bundle.json", R"({"dependencies":["nope"]})"); },
         "", "depends on nope.cask3d"},
        {"template names an unknown bundle",
         [&] { dir.Write("src/bundles/prefab/Tools_GuideUI/Tools_GuideUI.template.json",
                         R"({"name":"x","components":[{"type":"T","fields":{"p":{"asset":"a","bundle":"gone"}}}]})"); },
         "", "Tools_GuideUI.template.json: names the bundle \"gone\""},
        {"damaged PNG", [&] { dir.Write("src/bundles/spriteset/sprite_toolsui/star.png", "not a png"); }, "",
         "star.png: the Texture \"star\" is not valid"},
        {"unknown extension", [&] { dir.Write("src/bundles/spriteset/sprite_toolsui/model.fbx", "x"); }, "",
         "model.fbx: has an extension that is no asset type"},
        {"skeleton without atlas", [&] { dir.Write("src/bundles/spriteset/sprite_toolsui/h_ske.json", R"({"version":"5.5"})"); }, "",
         "h_ske.json: the SkeletonData \"h_Data\" is not valid: its atlas \"h_tex\""},
        {"skeleton with a missing parent bone",
         [&] {
             // The atlas file is supplied as well, so that the check gets past the missing atlas
             // of the previous case and reaches the bone's parent.
             dir.Write("src/bundles/spriteset/sprite_toolsui/h_ske.json",
                       R"({"version":"5.5","armature":[{"name":"h","bone":[{"name":"a","parent":"gone"}]}]})");
             dir.Write("src/bundles/spriteset/sprite_toolsui/h_tex.json", R"({"imagePath":"star.png","SubTexture":[]})");
         },
         "", "h_ske.json: armature[0].bone[0].parent: names no bone: \"gone\""},
        {"atlas region outside the image",
         [&] {
             // The region starts at x 2 and is 4 wide, so it ends at 6 in an atlas 4 wide.
             dir.Write("src/bundles/spriteset/sprite_toolsui/h_ske.json", R"({"version":"5.5","armature":[{"name":"h"}]})");
             dir.Write("src/bundles/spriteset/sprite_toolsui/h_tex.json",
                       R"({"imagePath":"star.png","width":4,"height":4,"SubTexture":[{"name":"r","x":2,"y":0,"width":4,"height":4}]})");
         },
         "", "h_tex.json: SubTexture[0]: lies outside the atlas"},
        {"built-in skeleton without its image",
         [&] {
             // The builtin folder survives MakeSource, but the cases after this one do not pass
             // --builtin and so do not read it.
             dir.Write("builtin/Anim/fx_ske.json", R"({"version":"5.5","armature":[{"name":"fx"}]})");
             dir.Write("builtin/Anim/fx_tex.json", R"({"imagePath":"fx_tex.png","SubTexture":[]})");
         },
         "--builtin '" + (dir / "builtin") + "'", "fx_ske.json: the SkeletonData \"fx\" is not valid: the atlas image \"fx_tex\" is missing"},
        {"bad version line", [] {}, "--layout server --apk-version 1.0.1", "version|size|package file name"},
        {"broken glTF model", [&] { dir.Write("src/bundles/spriteset/sprite_toolsui/hero.gltf", R"({"asset":{"version":"2.0"},"buffers":[{"uri":"gone.bin","byteLength":4}]})"); },
         "", "hero.gltf: is not a glTF model the client reads"},
        {"no cipher settings", [&] { dir.Write("ashclient.ini", "[bundles]\n"); }, "", "no cipher settings"},
        {"unreadable settings", [&] { dir.Write("ashclient.ini", "[bundles\n"); }, "", "ashclient.ini"},
    };
    for (const auto& c : cases) {
        MakeSource();
        c.spoil();
        PackRun r = Ashpack(Args(dir / "out", c.extra));
        EXPECT_NE(r.code, 0) << c.what;
        // Needed beside the exit code, since a run that never started is nonzero too.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
    // Neither folder is ever created, and no settings are given: the missing source folder must be
    // reported by itself.
    PackRun empty = Ashpack("'" + (dir / "nothing") + "' '" + (dir / "o") + "'");
    EXPECT_NE(empty.code, 0);
    EXPECT_NE(empty.output.find("is not a folder"), std::string::npos) << empty.output;
}

// Needs no source folder, hence a plain test without the fixture. A single argument must fail
// because the output folder is missing.
TEST(Ashpack, HelpDescribesTheCommandLine) {
    PackRun r = Ashpack("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("SOURCE_DIR"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--layout"), std::string::npos);
    EXPECT_NE(Ashpack("only-one-arg").code, 0);
}

}  // namespace
