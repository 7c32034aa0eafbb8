// The real ashclient against an update server that misbehaves: a manifest that trickles in, a
// manifest that lists a file twice, and a fault that never heals. Each run must end on its own
// (or promptly at --timeout), never hang.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;

const std::string kResources = "/Android/AssetBundles_2022_64/";
const char* const kQuitOffline = "--pref=sample.quitWhen=offline";

class HostileUpdate : public ::testing::Test {
protected:
    /// Starts ashclient on the sample package with a fresh data folder, `update` as the update
    /// server and no game server, plus `extra`.
    std::unique_ptr<Process> Start(const std::string& update, const std::vector<std::string>& extra, const std::string& tag) {
        std::vector<std::string> argv{ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir_ / ("data-" + tag)).string(),
                                      "--package", SAMPLE_PACKAGE_DIR, "--screen", "360x640", "--update-url", update,
                                      "--socket", "127.0.0.1:" + std::to_string(UnusedPort()), "--pref", "hasEnter=true",
                                      "--auto-confirm"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(argv, dir_ / (tag + ".out"), dir_ / (tag + ".err"));
    }
    /// A copy of the sample's update-server folder whose files.txt gets `edit` applied.
    fs::path ServerWith(const std::function<std::string(const std::string&)>& edit) {
        const fs::path to = dir_ / "server";
        fs::remove_all(to);
        fs::copy(SAMPLE_SERVER_DIR, to, fs::copy_options::recursive);
        const fs::path manifest = to / "Android/AssetBundles_2022_64/files.txt";
        WriteAll(manifest, edit(ReadAll(manifest)));
        return to;
    }
    /// The files.txt line of `path`, with its line feed.
    static std::string LineOf(const std::string& manifest, const std::string& path) {
        const size_t at = manifest.find(path + "|");
        return manifest.substr(at, manifest.find('\n', at) + 1 - at);
    }

    TempDir dir_;
};

TEST_F(HostileUpdate, TimeoutEndsTheRunPromptlyWhileTheManifestTricklesIn) {
    // 20 bytes per second: the sample's manifest would take over a minute.
    UpdateServer http(SAMPLE_SERVER_DIR);
    http.Dribble(kResources + "files.txt", 20);
    const auto start = std::chrono::steady_clock::now();
    auto p = Start(http.BaseUrl(), {"--timeout=2"}, "trickle");
    const int status = p->Wait(std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 3) << p->err();
    EXPECT_NE(p->err().find("--timeout: the run did not end within 2 s"), std::string::npos) << p->err();
    // Two seconds of run and about one to quit; far below the transfer's own end.
    EXPECT_LT(took, std::chrono::seconds(10)) << "the quit waited for the manifest";
}

TEST_F(HostileUpdate, AManifestListingAFileTwiceNeverHoldsTheBoot) {
    const std::string logic = "lua/lua_logic.cask3d";
    // The same line twice: one download, and the boot goes on.
    {
        UpdateServer http(ServerWith([&](const std::string& m) { return m + LineOf(m, logic); }));
        auto p = Start(http.BaseUrl(), {kQuitOffline, "--timeout=60"}, "twice");
        ASSERT_EQ(p->Wait(), 0) << p->err();
        EXPECT_NE(p->err().find("boot: downloading 1 files"), std::string::npos) << p->err();
        EXPECT_NE(p->err().find("boot: the scripts are running"), std::string::npos) << p->err();
        EXPECT_NE(p->out().find("content 2: updated from the update server"), std::string::npos) << p->out();
        EXPECT_EQ(http.RequestCount(kResources + logic), 1);
    }
    // Two lines that disagree: a malformed manifest, so the boot goes on with the device's content.
    {
        UpdateServer http(ServerWith([&](const std::string& m) {
            std::string line = LineOf(m, logic);
            line.replace(line.find('|') + 1, 32, std::string(32, '0'));
            return m + line;
        }));
        auto p = Start(http.BaseUrl(), {kQuitOffline, "--timeout=60"}, "conflict");
        ASSERT_EQ(p->Wait(), 0) << p->err();
        EXPECT_NE(p->err().find("is listed on line"), std::string::npos) << p->err();
        EXPECT_NE(p->err().find("using the content on this device"), std::string::npos) << p->err();
        EXPECT_NE(p->err().find("boot: the scripts are running"), std::string::npos) << p->err();
        EXPECT_EQ(http.RequestCount(kResources + logic), 0);
    }
}

TEST_F(HostileUpdate, UnattendedRetriesOfAPermanentFaultBackOff) {
    // A listed file the server does not have: every download fails, every check offers it again.
    UpdateServer http(ServerWith([](const std::string& m) {
        return m + "lua/lua_gone.cask3d|" + std::string(32, 'a') + "|10\n";
    }));
    auto p = Start(http.BaseUrl(), {"--timeout=6"}, "permanent");
    EXPECT_EQ(p->Wait(), 3) << p->err();
    const std::string err = p->err();
    // Waits of 0.5, 1, 2 and 4 s between the answers: a handful of tries in 6 s, not dozens.
    EXPECT_GE(http.RequestCount(kResources + "lua/lua_gone.cask3d"), 2) << err;
    EXPECT_LE(http.RequestCount(kResources + "lua/lua_gone.cask3d"), 6) << err;
    EXPECT_NE(err.find("auto-confirm: answering the retry question in 1 s"), std::string::npos) << err;
}

}  // namespace
