#pragma once
// A client started the way ashclient starts it, in real temporary folders: package content,
// data folder, built-in resources, and an update server on loopback. The content set is small
// and real: the manifest bundle, a script bundle with Main.lua, and a config bundle whose one
// text tells which content the scripts read.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/step_until.h"
#include "app/wiring.h"
#include "base/app_const.h"
#include "base/facade.h"
#include "app/game_manager.h"
#include "base/manager_name.h"
#include "app/server_table.h"
#include "base/settings.h"
#include "base/util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "engine/input/input.h"
#include "engine/net/loopback_server.h"
#include "resources/db_animation_manager.h"
#include "resources/material_manager.h"
#include "resources/sprite_manager.h"
#include "resources/update_game.h"
#include "script/lua_manager.h"
#include "ui/panel_manager.h"
#include "ui/ui_layout.h"

namespace boottest {

namespace fs = std::filesystem;
using namespace Ashframe;

struct ContentFile {
    std::string path, bytes;
};

/// "path|md5|size" lines for `files`.
inline std::string FilesTxt(const std::vector<ContentFile>& files) {
    std::string out;
    for (const ContentFile& f : files) out += f.path + "|" + Util::md5(f.bytes) + "|" + std::to_string(f.bytes.size()) + "\n";
    return out;
}

/// The scripts' entry: records that it ran and which config text it read through the resource
/// manager, and the calls the client makes on pause and quit.
inline const char* kMainLua = R"(
Main = {}
cuts = {}
quits = 0
function Main.entrace()
    booted = true
    local texts = LuaHelper.GetResManager():LoadText("config", "version")
    version = texts and texts[1] and texts[1].text or "none"
end
function Main.OnAppQuit() quits = quits + 1 end
Network = {}
function Network.recordCutOutProgress(paused) cuts[#cuts + 1] = paused end
function Network.Unload() end
)";

/// The content set: manifest bundle, script bundle (Main.lua is `mainLua`), config bundle with
/// `version`, and `extra`.
inline std::vector<ContentFile> Content(const std::string& version, const std::vector<ContentFile>& extra = {},
                                        const std::string& mainLua = kMainLua) {
    using bundletest::Bundle;
    std::vector<std::pair<std::string, std::vector<std::string>>> listed{{"lua/lua.cask3d", {}}, {"config.cask3d", {}}};
    for (const ContentFile& f : extra) listed.push_back({f.path, {}});
    std::vector<ContentFile> files{
        {"StreamingAssets", bundletest::ManifestBundle(listed)},
        {"lua/lua.cask3d", Bundle({{"Main.lua.bytes", "TextAsset", mainLua}})},
        {"config.cask3d", Bundle({{"version", "TextAsset", version}})},
    };
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

/// The update dialog's template: the dialog component and its four named children.
inline const char* kUpdateDialogTemplate = R"({
  "name": "Tools_Update",
  "components": [{"type": "UpdateGame"}],
  "children": [
    {"name": "Text", "components": [{"type": "Text"}]},
    {"name": "bg"},
    {"name": "Btn_Confirm", "components": [{"type": "Button"}]},
    {"name": "Btn_quxiao", "components": [{"type": "Button"}]}
  ]
})";

/// The loading screen's template: the background (its object is the visible screen), the
/// percentage, and the download percentage and text.
inline const char* kLoadingTemplate = R"({
  "name": "Tools_Loading",
  "transform": {"type": "RectTransform"},
  "components": [{"type": "Loading", "fields": {
    "LoadingBG": {"path": "BG", "component": "Image"},
    "loadingProgressText": {"path": "BG/Percent", "component": "Text"},
    "downTextPrpgress": {"path": "BG/DownPercent", "component": "Text"},
    "downTextSpeed": {"path": "BG/DownText", "component": "Text"}}}],
  "children": [
    {"name": "BG", "transform": {"type": "RectTransform"}, "components": [{"type": "Image"}], "children": [
      {"name": "Percent", "transform": {"type": "RectTransform"}, "components": [{"type": "Text"}]},
      {"name": "DownPercent", "transform": {"type": "RectTransform"}, "components": [{"type": "Text"}]},
      {"name": "DownText", "transform": {"type": "RectTransform"}, "components": [{"type": "Text"}]}]}
  ]
})";

class BootFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppConst::ResetStatics();
        WireClient();
        AppFacade::Reset();
        savedSettings_ = Settings::Current();
        Settings s;
        s.bundlePassPhrase = "vErX7IZvm";
        s.bundleSalt = "ZASA/ouNVQYAR15SRP9oAw==";
        s.bundleIv = "Onn0HVAZMOUT8JzFQ2mR1g==";
        Settings::SetCurrent(s);
        savedPaths_ = {ash::Paths::persistentDataPath, ash::Paths::streamingAssetsPath, ash::Paths::dataPath};
        ash::Paths::persistentDataPath = dir / "persistent";
        ash::Paths::streamingAssetsPath = dir / "package";
        ash::Paths::dataPath = dir / "builtin";
        fs::create_directories(dir / "persistent");
        fs::create_directories(dir / "package");
        dir.Write("builtin/Data/updateApk.txt", "1.0.100|0|ashclient.apk");
        dir.Write("builtin/ConstUI/Tools_Update.template.json", kUpdateDialogTemplate);
        dir.Write("builtin/ConstUI/Tools_Loading.template.json", kLoadingTemplate);
        ash::BuiltinResources::Instance().SetRoot(dir / "builtin");
        LuaManager::encryptBundleName = LuaManager::DefaultBundleNames();
        LuaManager::bundleOpener = LuaManager::DefaultBundleOpener();
        RegisterPanelManagerComponents();

        fs::create_directories(dir / "srv");
        server = std::make_unique<nettest::LoopbackServer>(dir / "srv");
        UseServer();
        device = std::make_unique<ash::ScopedDevice>();
        Util::SetValue("hasEnter", "true");
        world = std::make_unique<ash::World>();
        input = std::make_unique<ash::InputSystem>(*world);
        ash::Log::SetStderrEnabled(false);
        GameManager::SetBootObserver([this](const BootEvent& e) { events.push_back(e); });
    }
    void TearDown() override {
        GameManager::SetBootObserver(nullptr);
        input.reset();
        world.reset();
        server.reset();
        device.reset();
        AppFacade::Reset();
        ash::Log::SetStderrEnabled(true);
        ash::BuiltinResources::Instance().SetRoot("");
        ash::Paths::persistentDataPath = savedPaths_[0];
        ash::Paths::streamingAssetsPath = savedPaths_[1];
        ash::Paths::dataPath = savedPaths_[2];
        Settings::SetCurrent(savedSettings_);
        AppConst::ResetStatics();
    }

    /// Points the update addresses at the loopback server.
    void UseServer() {
        AppConst::httpCommon = server->Url("/files/");
        DeriveAddresses();
    }
    /// Points them at a port nothing listens on.
    void NoNetwork() {
        AppConst::httpCommon = "http://127.0.0.1:1/";
        DeriveAddresses();
    }

    std::string DataFolder() const { return Util::DataPath(); }
    std::string ServerFolder() const { return dir / "srv/Android/AssetBundles_2022_64"; }

    void WritePackage(const std::vector<ContentFile>& files) {
        for (const ContentFile& f : files) dir.Write("package/" + f.path, f.bytes);
        dir.Write("package/files.txt", FilesTxt(files));
    }
    /// Writes the server's content set; `damaged` files are served with only half their bytes.
    void WriteServer(const std::vector<ContentFile>& files, const std::vector<std::string>& damaged = {}) {
        for (const ContentFile& f : files) {
            bool half = std::find(damaged.begin(), damaged.end(), f.path) != damaged.end();
            dir.Write("srv/Android/AssetBundles_2022_64/" + f.path, half ? f.bytes.substr(0, f.bytes.size() / 2) : f.bytes);
        }
        dir.Write("srv/Android/AssetBundles_2022_64/files.txt", FilesTxt(files));
    }
    /// A data folder from an earlier start: `files`, their files.txt and the extraction flag.
    void WriteData(const std::vector<ContentFile>& files) {
        for (const ContentFile& f : files) dir.Write("persistent/ashframe/" + f.path, f.bytes);
        dir.Write("persistent/ashframe/files.txt", FilesTxt(files));
        Util::SetValue("ExtractSucess", "true");
    }

    /// Creates "GameManager" with its UI layout and the registries, and runs the start-up
    /// command; the panel manager starts the boot flow on the next frame.
    void Start() {
        gm = ash::SceneObject::Create("GameManager");
        BuildUiLayout(gm);
        ash::SceneObject::Create("SpriteManager")->AddComponent<SpriteManager>();
        ash::SceneObject::Create("DBAnimationManager")->AddComponent<DBAnimationManager>();
        AppFacade::Instance().StartUp();
        game = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
        ASSERT_NE(game, nullptr);
    }

    /// Steps frames until `done` (bounded in wall time, so a fault fails instead of hanging).
    bool StepUntil(const std::function<bool()>& done, int seconds = 20) {
        return ashtest::StepUntil(*world, done, std::chrono::seconds(seconds), std::chrono::microseconds(100));
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->Step();
    }

    PanelManager* Panels() const { return AppFacade::Instance().GetManager<PanelManager>(ManagerName::Panel); }
    LuaManager* Host() const { return AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua); }

    /// The update dialog on screen (the newest one not being destroyed), or nullptr.
    UpdateGame* Dialog() const {
        PanelManager* p = Panels();
        ash::SceneObject* tools = p ? p->ToolUIParent() : nullptr;
        if (!tools) return nullptr;
        for (int i = tools->childCount() - 1; i >= 0; --i) {
            ash::SceneObject* c = tools->GetChild(i);
            if (c->GetName() == "Tools_Update" && !c->isDestroying() && c->activeInHierarchy())
                if (auto* d = c->GetComponent<UpdateGame>()) return d;
        }
        return nullptr;
    }
    /// The loading screen's texts: "" while it is hidden or missing.
    std::string LoadingText(const char* child) const {
        PanelManager* p = Panels();
        ash::SceneObject* tool = p ? p->FindToolUI("Tools_Loading") : nullptr;
        ash::SceneObject* bg = tool ? tool->FindChild("BG") : nullptr;
        if (!bg || !bg->activeInHierarchy()) return "";
        ash::SceneObject* o = bg->FindChild(child);
        auto* t = o ? o->GetComponent<ash::Text>() : nullptr;
        return t && o->activeSelf() ? t->text : std::string();
    }
    std::string DialogText() const {
        UpdateGame* d = Dialog();
        return d && d->Text.Get() ? d->Text.Get()->text : std::string();
    }
    /// Steps until a dialog shows, then returns its text ("" when none came).
    std::string AwaitDialog() {
        if (!StepUntil([this] { return Dialog() != nullptr; })) return "";
        return DialogText();
    }
    void Confirm() {
        ASSERT_NE(Dialog(), nullptr);
        Dialog()->CloseGame();
    }

    /// A global of the scripts as a string ("" when the host is missing or the value is nil).
    std::string ScriptValue(const std::string& expr) {
        LuaManager* host = Host();
        if (!host || !host->state()) return "";
        auto r = host->DoString("local v = " + expr + " if v == nil then return '' end return tostring(v)", "=test");
        return r.empty() ? "" : r[0].As<std::string>();
    }
    bool Booted() { return ScriptValue("booted") == "true"; }

    bool Saw(BootEvent::Kind kind, const std::string& needle) const {
        for (const BootEvent& e : events)
            if (e.kind == kind && e.text.find(needle) != std::string::npos) return true;
        return false;
    }

    bundletest::TempDir dir;
    std::unique_ptr<nettest::LoopbackServer> server;
    std::unique_ptr<ash::ScopedDevice> device;
    std::unique_ptr<ash::World> world;
    std::unique_ptr<ash::InputSystem> input;
    ash::SceneObject* gm = nullptr;
    GameManager* game = nullptr;
    std::vector<BootEvent> events;
    ash::LogCapture log;

private:
    Settings savedSettings_;
    std::vector<std::string> savedPaths_;
};

}  // namespace boottest
