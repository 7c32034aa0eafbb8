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

// --dev without --package: the folder's unpacked content (here the staged sample source plus a
// text asset) is packed at start and run; a changed asset is extracted again on the next start,
// an unchanged folder is not, and content that does not pack ends the start with the file named.
TEST(DevLoop, UnpackedContentRunsWithoutPacking) {
    TempDir dir;
    const fs::path dev = dir / "game";
    fs::copy(fs::path(SAMPLE_STAGE_DIR) / "package", dev, fs::copy_options::recursive);
    WriteAll(dev / "bundles/devnote/bundle.json", "{\"dependencies\": []}\n");
    const fs::path probe = dir / "probe.lua";
    WriteAll(probe,
             "LuaHelper.GetPanelManager():StartEnterShowLogo()\n"
             "coroutine.start(function()\n"
             "  repeat coroutine.step() until rawget(_G, 'LoginCtrl') ~= nil and LoginCtrl.behaviour ~= nil\n"
             "  print('note: ' .. LuaHelper.GetResManager():LoadText('devnote', 'note')[1].text)\n"
             "  io.stdout:flush()\n"
             "  os.exit(0)\n"
             "end)\n");
    auto run = [&](const std::string& tag) {
        return RunToEnd({ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir / "data").string(), "--screen", "360x640",
                         "--update-url", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/", "--socket",
                         "127.0.0.1:" + std::to_string(UnusedPort()), "--pref", "hasEnter=true", "--dev", dev.string(),
                         "--script", probe.string(), "--timeout", "120"},
                        dir.path(), tag);
    };

    WriteAll(dev / "bundles/devnote/note.txt", "first");
    RunResult first = run("first");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("note: first"), std::string::npos) << first.out;
    EXPECT_NE(first.err.find("packed into"), std::string::npos) << first.err;

    WriteAll(dev / "bundles/devnote/note.txt", "second");
    RunResult second = run("second");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("note: second"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("(changed: extracted again)"), std::string::npos) << second.err;

    RunResult third = run("third");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("note: second"), std::string::npos) << third.out;
    EXPECT_EQ(third.err.find("extracted again"), std::string::npos) << third.err;

    WriteAll(dev / "bundles/Login/Login.template.json", "{\"name\": \"Login\",\n \"children\": [\n");
    RunResult broken = run("broken");
    EXPECT_EQ(broken.status, 4) << broken.err;
    EXPECT_NE(broken.err.find("Login.template.json"), std::string::npos) << broken.err;
}
