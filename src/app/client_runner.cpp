#include "app/client_runner.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/facade.h"
#include "app/main_component.h"
#include "app/manager_name.h"
#include "script/lua_manager.h"
#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"

namespace Ashframe {
namespace {

std::atomic<bool> g_quit{false};
std::atomic<bool> g_exitRequested{false};
std::atomic<int> g_exitStatus{0};
bool g_holdBootFlow = false;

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

std::string describe(const ClientOptions& o) {
    std::string s = "ashclient: data " + o.dataDir + ", screen " + std::to_string(o.screenWidth) + "x" +
                    std::to_string(o.screenHeight) + ", clock " +
                    (o.clock == ClockMode::Virtual ? "virtual" : "real");
    if (o.frames) s += ", stop after " + std::to_string(*o.frames) + " frames";
    if (o.seconds) s += ", stop after " + std::to_string(*o.seconds) + " s";
    return s;
}

}  // namespace

void RequestClientQuit() { g_quit.store(true); }

bool BootFlowHeldBack() { return g_holdBootFlow; }

void RequestClientExit(int status) {
    g_exitStatus.store(status);
    g_exitRequested.store(true);
    g_quit.store(true);
}

int RunClient(const ClientOptions& options) {
    g_quit.store(false);
    g_exitRequested.store(false);
    g_exitStatus.store(0);
    g_holdBootFlow = !options.script.empty();
    std::string error;
    if (!ash::CreateDirectories(options.dataDir, &error)) {
        ash::Log::Error(error);
        return 1;
    }
    ash::Paths::persistentDataPath = options.dataDir;
    ash::Paths::streamingAssetsPath = options.packageDir;
    ash::Paths::dataPath = options.builtinDir;

    auto device = ash::Device::CreateNull(options.dataDir);
    device->NullInfo()->SetScreen(options.screenWidth, options.screenHeight, device->Info().ScreenDpi());
    auto previousDevice = ash::Device::SetCurrent(std::move(device));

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
        AppFacade::Reset();

        ash::SceneObject* gameManager = ash::SceneObject::Create("GameManager");
        auto* main = gameManager->AddComponent<Main>();
        static_cast<MainSettings&>(*main) = options.mainFields;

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

        const uint64_t startFrame = world.frameSerial();
        world.Run([&] {
            if (g_quit.load()) world.RequestQuit();
            if (options.frames && world.frameSerial() - startFrame >= *options.frames) return true;
            if (options.seconds && ash::Time::unscaledTime() >= *options.seconds) return true;
            return false;
        });
        ash::Log::Info("ashclient: stopped after " + std::to_string(world.frameSerial() - startFrame) +
                       " frames, " + std::to_string(ash::Time::unscaledTime()) + " s");
        ash::Device::Current().Prefs().Save();
    }
    g_holdBootFlow = false;
    if (exitCode == 0 && g_exitRequested.load()) exitCode = g_exitStatus.load();
    ash::Device::SetCurrent(std::move(previousDevice));
    return exitCode;
}

}  // namespace Ashframe
