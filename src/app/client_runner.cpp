#include "app/client_runner.h"

#include "platform/channel_bridge.h"
#include "platform/self_uni_web_view_helper.h"
#include "platform/web_view.h"
#include "platform/url_opener.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "base/app_const.h"
#include "app/control_channel.h"
#include "app/custom_scene_manager.h"
#include "app/dev_reload.h"
#include "panels/debug_console.h"
#include "base/facade.h"
#include "app/game_manager.h"
#include "app/main_component.h"
#include "models/model3d.h"
#include "base/manager_name.h"
#include "app/server_table.h"
#include "base/unattended.h"
#include "app/wiring.h"
#include "base/util.h"
#include "engine/audio/audio_source.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/skeleton/armature_component.h"
#include "engine/ui/ui_system.h"
#include "panels/waiting.h"
#include "resources/db_animation_manager.h"
#include "resources/material_manager.h"
#include "resources/sprite_manager.h"
#include "script/lua_manager.h"
#include "sound/audio_count_checker.h"
#include "ui/ui_layout.h"
#include "engine/core/file_util.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/sdl/sdl_audio_backend.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "engine/net/http.h"
#include "ui/panel_manager.h"
#include "app/client_window.h"

namespace Ashframe {
namespace {

// Runs the --script file in the started client; false (with the error on stderr) when it
// raised an error or could not run.
bool RunScriptFile(const std::string& path) {
    auto* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    if (!host || !host->state()) {
        std::fprintf(stderr, "ashclient: --script: the script host is not running\n");
        return false;
    }
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    // Development mode: require() finds the script's neighbours and the data folder's plain files.
    host->loader()->beZip = false;
    host->loader()->AddSearchPath(file.parent_path().string());
    host->StartLooper();  // per-frame calls and coroutines work before (or without) InitStart
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "ashclient: --script: cannot read %s\n", path.c_str());
        return false;
    }
    try {
        host->DoString(text.str(), "@" + path);
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// The boot flow on the console (stderr): one line per step; on a terminal also a progress bar
// while files are extracted or downloaded, redrawn in place.
class BootConsole {
public:
    BootConsole() : tty_(::isatty(STDERR_FILENO) == 1) {}
    ~BootConsole() { EndBar(); }

    void OnEvent(const BootEvent& e) {
        switch (e.kind) {
            case BootEvent::Kind::Step: Line("boot: " + e.text); break;
            case BootEvent::Kind::Finished: Line("boot: " + e.text); break;
            case BootEvent::Kind::Stopped:
                if (e.failure) {
                    Line("boot failed: " + e.text);
                    failed_ = true;
                } else {
                    Line("boot stopped: " + e.text);
                }
                break;
            case BootEvent::Kind::ExtractProgress:
                Progress(e.done, e.total,
                         std::to_string(e.done) + "/" + std::to_string(e.total) + " files  " + e.text);
                if (e.done == e.total && !tty_) Line("boot: extracted " + std::to_string(e.total) + " files");
                break;
            case BootEvent::Kind::DownloadProgress:
                Progress(e.done, e.total, Trim(e.text));
                if (e.done >= e.total && !tty_ && !downloadDone_) {
                    downloadDone_ = true;
                    Line("boot: downloaded " + Trim(e.text));
                }
                if (e.done < e.total) downloadDone_ = false;
                break;
        }
    }

    /// True once the boot reported a failure.
    bool failed() const { return failed_; }

private:
    static std::string Trim(const std::string& s) {
        const size_t b = s.find_first_not_of(' ');
        return b == std::string::npos ? std::string() : s.substr(b);
    }
    void EndBar() {
        if (!barShown_) return;
        std::fputs("\n", stderr);
        barShown_ = false;
        lastBar_.clear();
    }
    void Line(const std::string& text) {
        EndBar();
        std::fprintf(stderr, "ashclient: %s\n", text.c_str());
        std::fflush(stderr);
    }
    void Progress(int64_t done, int64_t total, const std::string& text) {
        if (!tty_) return;
        constexpr int kWidth = 30;
        const double f = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
        const int filled = static_cast<int>(f * kWidth);
        std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '-') + "] " +
                          std::to_string(static_cast<int>(f * 100)) + "%  " + text;
        if (bar.size() > 100) bar.resize(100);
        if (bar == lastBar_) return;
        lastBar_ = bar;
        // Carriage return, the bar, then clear what a longer previous bar left.
        std::fprintf(stderr, "\r%s\x1b[K", bar.c_str());
        std::fflush(stderr);
        barShown_ = true;
    }

    bool tty_;
    bool barShown_ = false;
    bool downloadDone_ = false;
    bool failed_ = false;
    std::string lastBar_;
};

// The --update-url and --socket choices, applied once Main has applied the server choice.
void ApplyAddressOverrides(const ClientOptions& o) {
    if (!o.updateUrl.empty()) {
        AppConst::httpCommon = o.updateUrl;
        DeriveAddresses();
    }
    if (!o.socketHost.empty()) {
        AppConst::SocketAddress = o.socketHost;
        AppConst::SocketPort = o.socketPort;
    }
    if (!o.updateUrl.empty() || !o.socketHost.empty())
        ash::Log::Info("ashclient: update " + AppConst::httpCommon + ", game server " + AppConst::SocketAddress + ":" +
                       std::to_string(AppConst::SocketPort));
}

// The process-wide registries of the first scene (sprites, skeletal animations, grey materials).
void CreateRegistries() {
    if (!SpriteManager::Instance) ash::SceneObject::Create("SpriteManager")->AddComponent<SpriteManager>();
    if (!DBAnimationManager::Instance) ash::SceneObject::Create("DBAnimationManager")->AddComponent<DBAnimationManager>();
    if (!MaterialManager::Instance()) {
        ash::SceneObject* o = ash::SceneObject::Create("MaterialManager");
        o->AddComponent<MaterialManager>();
        o->SetSurvivesSceneLoad(true);
    }
}

std::string describe(const ClientOptions& o) {
    std::string s = "ashclient: data " + o.dataDir + ", screen " + std::to_string(o.screenWidth) + "x" +
                    std::to_string(o.screenHeight) + ", clock " +
                    (o.clock == ClockMode::Virtual ? "virtual" : "real");
    if (o.audio == AudioMode::Sdl) s += ", sound on the output device";
    if (o.frames) s += ", stop after " + std::to_string(*o.frames) + " frames";
    if (o.seconds) s += ", stop after " + std::to_string(*o.seconds) + " s";
    return s;
}

}  // namespace

namespace {

// --log-level and --log-file for the length of a run.
class RunLog {
public:
    explicit RunLog(const ClientOptions& o) : previous_(ash::Log::StderrLevel()) {
        ash::Log::SetStderrLevel(o.logLevel);
        if (o.logFile.empty()) return;
        file_ = std::fopen(o.logFile.c_str(), "a");
        if (!file_) {
            std::fprintf(stderr, "ashclient: --log-file: cannot open %s\n", o.logFile.c_str());
            return;
        }
        const ash::LogLevel least = o.logLevel;
        std::FILE* f = file_;
        sink_ = ash::Log::AddSink([f, least](ash::LogLevel level, std::string_view line) {
            if (level < least) return;
            std::fprintf(f, "%s: %.*s\n", ash::LogLevelName(level), static_cast<int>(line.size()), line.data());
            std::fflush(f);
        });
    }
    ~RunLog() {
        if (sink_) ash::Log::RemoveSink(sink_);
        if (file_) std::fclose(file_);
        ash::Log::SetStderrLevel(previous_);
    }
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;
    bool ok(const ClientOptions& o) const { return o.logFile.empty() || file_; }

private:
    ash::LogLevel previous_;
    std::FILE* file_ = nullptr;
    uint64_t sink_ = 0;
};

}  // namespace

int RunClient(const ClientOptions& options) {
    // The boot's first request comes a few milliseconds in; libcurl loads meanwhile.
    ash::HttpPreload preload = ash::PreloadHttpLibrary();
    RunLog runLog(options);
    if (!runLog.ok(options)) return kExitUsage;
    ResetRunState(!options.script.empty());
    std::string error;
    if (!ash::CreateDirectories(options.dataDir, &error)) {
        ash::Log::Error(error);
        return 1;
    }
    ash::Paths::persistentDataPath = options.dataDir;
    ash::Paths::streamingAssetsPath = options.packageDir;
    ash::Paths::dataPath = options.builtinDir;
    SetAutoConfirmDialogs(options.autoConfirm);
    WireClient();
    RegisterClientComponents();

    // Preferences are saved once at the end of each frame that changed them, each save atomic,
    // by a writer thread so that no frame waits for the disk; pause and exit wait for the file.
    auto device = ash::Device::CreateNull(options.dataDir, ash::PreferencesSavePolicy::Background);
    device->NullInfo()->SetScreen(options.screenWidth, options.screenHeight, device->Info().ScreenDpi());
    auto previousDevice = ash::Device::SetCurrent(std::move(device));
    for (const std::string& key : options.unsetPrefs) ash::Device::Current().Prefs().DeleteKey(key);
    auto previousChannel = ChannelBridge::SetCurrent(std::make_unique<DesktopChannelBridge>());
    for (const auto& [key, value] : options.prefs) Util::SetValue(key, value);

    // --window: the screen is the window's drawable; a window that cannot open ends the run.
    std::unique_ptr<ClientWindow> window;
    std::unique_ptr<UrlOpener> previousUrlOpener;
    if (options.window) {
        window = ClientWindow::Open(options, &error);
        if (!window) {
            std::fprintf(stderr, "ashclient: --window: %s\n", error.c_str());
            ChannelBridge::SetCurrent(std::move(previousChannel));
            ash::Device::SetCurrent(std::move(previousDevice));
            return 1;
        }
        ClientWindow::ApplyScreenSize(window->width(), window->height());
        // Web pages open in a real browser window beside the game (headless views when this
        // build has no WebKitGTK or it cannot open one).
        UniWebView::Factory = [] { return CreateWindowedWebView(); };
        // Links open in the system's browser (headless runs keep the recording null twin).
        previousUrlOpener = UrlOpener::SetCurrent(std::make_unique<DesktopUrlOpener>());
        ash::Log::Info("ashclient: window " + std::to_string(window->width()) + "x" + std::to_string(window->height()) +
                       ", " + window->Describe());
    }

    BootConsole console;
    GameManager::SetBootObserver([&console](const BootEvent& e) { console.OnEvent(e); });

    // Sound: headless by default; with --audio sdl the default output device (falling back to
    // no sound, with a warning, when it cannot be opened).
    if (options.audio == AudioMode::Sdl)
        ash::AudioSystem::SetDefaultBackendFactory([] { return ash::SdlAudioBackend::Create(); });
    else
        ash::AudioSystem::SetDefaultBackendFactory(nullptr);

    ash::Application::SetTargetFrameRate(30);
    std::unique_ptr<ash::Clock> clock;
    if (options.clock == ClockMode::Real)
        clock = std::make_unique<ash::RealClock>();
    else
        clock = std::make_unique<ash::VirtualClock>();

    ash::Log::Info(describe(options));
    int exitCode = 0;
    {
        ash::World world(std::move(clock));
        ash::InputSystem input(world, window ? window->CreateInputBackend() : nullptr);
        ash::RenderSystem render(world, window ? window->CreateRenderer() : nullptr);
        if (window) window->Attach(world);
        AppFacade::Reset();
        RegisterClientScenes(world.scenes());

        ash::SceneObject* gameManager = ash::SceneObject::Create("GameManager");
        BuildUiLayout(gameManager);
        auto* main = gameManager->AddComponent<Main>();
        static_cast<MainSettings&>(*main) = options.mainFields;
        CreateRegistries();

        // Frame 1, right after Main's Start applied the server choice.
        auto overrides = std::make_shared<uint64_t>(0);
        *overrides = world.AddPhaseHook(ash::Phase::FirstFrame, [&world, &options, overrides] {
            world.RemovePhaseHook(*overrides);
            ApplyAddressOverrides(options);
        });

        if (!options.script.empty()) {
            // Frame 1, after Main's Start has registered the managers.
            auto hook = std::make_shared<uint64_t>(0);
            *hook = world.AddPhaseHook(ash::Phase::FirstFrame, [&world, &options, &exitCode, hook] {
                world.RemovePhaseHook(*hook);
                if (!RunScriptFile(options.script)) {
                    exitCode = 1;
                    world.RequestQuit();
                }
            });
        }

        std::unique_ptr<DevReload> dev;
        if (!options.devDir.empty()) {
            dev = std::make_unique<DevReload>();
            std::string why;
            const std::string luaDir = options.devDir + "/lua";
            if (!dev->Watch(luaDir, &why)) {
                std::fprintf(stderr, "ashclient: --dev: %s\n", why.c_str());
                exitCode = kExitUsage;
                world.RequestQuit();
                dev.reset();
            } else {
                // Frame 1, once the script host exists: its plain files come first.
                auto hook = std::make_shared<uint64_t>(0);
                *hook = world.AddPhaseHook(ash::Phase::FirstFrame, [&world, luaDir, hook] {
                    world.RemovePhaseHook(*hook);
                    if (auto* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua); host && host->loader()) {
                        host->loader()->beZip = false;
                        host->loader()->AddSearchPath(luaDir);
                    }
                });
            }
        }

        std::unique_ptr<ControlChannel> control;
        if (!options.control.empty()) {
            control = std::make_unique<ControlChannel>(options.dataDir + "/screenshots");
            std::string why;
            if (!control->Open(options.control, &why)) {
                std::fprintf(stderr, "ashclient: --control: %s\n", why.c_str());
                exitCode = kExitUsage;
                world.RequestQuit();
                control.reset();
            }
        }

        // Every stop ends at the end of a frame through the quit request, so the quit handlers
        // (OnApplicationQuit, the scripts' Main.OnAppQuit) run whatever ends the run.
        const uint64_t startFrame = world.frameSerial();
        const auto wallStart = std::chrono::steady_clock::now();
        bool timedOut = false;
        // An unattended run has nobody to read a failed boot off the screen: it ends there, with
        // its own status. An interactive run shows the line and goes on.
        const bool unattended = options.frames || options.seconds || options.timeout || options.autoConfirm;
        bool bootFailed = false;
        double nextReport = options.frameReport.value_or(0);
        world.AddPhaseHook(ash::Phase::DeferredDestroy, [&] {
            if (options.frameReport && ash::Time::unscaledTime() >= nextReport) {
                ash::Log::Info("ashclient: frames " + std::to_string(world.frameSerial() - startFrame) + " at " +
                               std::to_string(ash::Time::unscaledTime()) + " s");
                while (nextReport <= ash::Time::unscaledTime()) nextReport += *options.frameReport;
            }
            if (control) control->Poll();
            if (dev)
                if (auto* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua)) dev->Poll(*host);
            if (ClientQuitRequested()) world.RequestQuit();
            if (unattended && console.failed() && !bootFailed) {
                bootFailed = true;
                world.RequestQuit();
            }
            if (options.timeout && !timedOut &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() >= *options.timeout) {
                timedOut = true;
                std::fprintf(stderr, "ashclient: --timeout: the run did not end within %g s of wall time\n", *options.timeout);
                world.RequestQuit();
            }
            if (options.frames && world.frameSerial() - startFrame >= *options.frames) world.RequestQuit();
            if (options.seconds && ash::Time::unscaledTime() >= *options.seconds) world.RequestQuit();
        });
        // Last of the frame's hooks: whatever the frame stored reaches the file once, atomically.
        world.AddPhaseHook(ash::Phase::DeferredDestroy, [] { ash::Device::Current().Prefs().Save(); });
        world.AddApplicationListener([](ash::AppEvent e, bool value) {
            if ((e == ash::AppEvent::Pause && value) || e == ash::AppEvent::Quit) ash::Device::Current().Prefs().Flush();
        });
        world.Run();
        if (!world.hasQuit()) {
            world.RequestQuit();
            world.Step();
        }
        ash::Log::Info("ashclient: stopped after " + std::to_string(world.frameSerial() - startFrame) +
                       " frames, " + std::to_string(ash::Time::unscaledTime()) + " s");
        if (!options.screenshot.empty()) {
            if (options.screenshotNoDebug)
                if (PanelManager* panels = PanelManager::Current())
                    if (ash::SceneObject* debug = panels->FindToolUI("Debug")) debug->SetActive(false);
            if (ash::RenderSystem::WriteScreenshot(options.screenshot)) {
                ash::Log::Info("ashclient: screenshot written to " + options.screenshot);
            } else {
                std::fprintf(stderr, "ashclient: --screenshot: cannot write %s\n", options.screenshot.c_str());
                if (exitCode == 0) exitCode = 1;
            }
        }
        ash::Device::Current().Prefs().Flush();
        if (timedOut && exitCode == 0) exitCode = 3;
        if (bootFailed && exitCode == 0) exitCode = kExitBootFailed;
    }
    GameManager::SetBootObserver(nullptr);
    SetAutoConfirmDialogs(false);
    ReleaseBootHold();
    int exitStatus = 0;
    if (exitCode == 0 && ClientExitRequested(&exitStatus)) exitCode = exitStatus;
    UniWebView::Factory = nullptr;
    if (options.window) UrlOpener::SetCurrent(std::move(previousUrlOpener));
    ChannelBridge::SetCurrent(std::move(previousChannel));
    ash::Device::SetCurrent(std::move(previousDevice));
    return exitCode;
}

}  // namespace Ashframe
