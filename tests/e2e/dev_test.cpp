// ashclient --dev: the sample's scripts run from a plain source folder, and a script saved while
// the game runs is run again and announced to Main.OnReload; a save that does not compile keeps
// the old module and the game going.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;

// Waits until `read()` holds `needle`; false after 60 s.
template <class F>
bool WaitFor(F read, const std::string& needle) {
    for (int i = 0; i < 3000; ++i) {
        if (read().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(DevLoop, SavedScriptsReloadWhileTheGameRuns) {
    TempDir dir;
    const fs::path dev = dir / "game";
    fs::create_directories(dev);
    fs::copy(fs::path(ASH_SOURCE_CONTENT_DIR) / "sample/lua", dev / "lua", fs::copy_options::recursive);
    WriteAll(dev / "lua/Logic/Notice.lua", "Notice = {version = \"1\", text = \"dev copy\"}\n");
    std::string main = ReadAll(dev / "lua/Main.lua");
    main += "\nfunction Main.OnReload(name)\n  print(\"sample: reloaded \" .. name .. \": \" .. Notice.text)\n"
            "  io.stdout:flush()\nend\n";
    WriteAll(dev / "lua/Main.lua", main);

    Process client({ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir / "data").string(), "--package", SAMPLE_PACKAGE_DIR,
                    "--screen", "360x640", "--update-url", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/",
                    "--socket", "127.0.0.1:" + std::to_string(UnusedPort()), "--pref", "hasEnter=true", "--dev",
                    dev.string(), "--timeout", "120"},
                   dir / "client.out", dir / "client.err");
    auto out = [&] { return client.out(); };
    auto err = [&] { return client.err(); };
    // The plain file, not the packaged bundle, gave the content line.
    ASSERT_TRUE(WaitFor(out, "scripts started (content 1: dev copy)")) << client.out() << client.err();

    WriteAll(dev / "lua/Logic/Notice.lua", "Notice = {version = \"2\", text = \"saved while running\"}\n");
    EXPECT_TRUE(WaitFor(out, "sample: reloaded Logic.Notice: saved while running")) << client.out() << client.err();

    WriteAll(dev / "lua/Logic/Notice.lua", "Notice = {version = \n");
    EXPECT_TRUE(WaitFor(err, "Notice.lua:2: unexpected symbol near '<eof>'; the old Logic.Notice stays")) << client.err();

    // A new folder and file are watched too.
    WriteAll(dev / "lua/Misc/Extra/Probe.lua", "ProbeLoaded = true\n");
    EXPECT_TRUE(WaitFor(out, "sample: reloaded Misc.Extra.Probe: saved while running")) << client.out() << client.err();

    EXPECT_EQ(client.Stop(SIGTERM), 0) << client.err();
}

}  // namespace
