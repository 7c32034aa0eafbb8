// docs/first-game.md, step by step: the guide's own files (its "<!-- file: ... -->" blocks and
// its "<!-- replace: ... -->" edit) over the skeleton of `ashpack --init`, packed by ashpack,
// served by a real update server, run by the real ashclient against the sample game server and
// driven through the control channel. When the guide stops working, this test fails.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "control_client.h"
#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;

const fs::path kGuide = fs::path(ASH_SOURCE_CONTENT_DIR) / "../docs/first-game.md";

// Writes every file block of the guide below `game`; returns how many.
int WriteGuideFiles(const std::string& guide, const fs::path& game) {
    const std::regex block(R"(<!-- file: ([^ ]+) -->\n```[a-z]*\n([\s\S]*?)```)");
    int n = 0;
    for (std::sregex_iterator it(guide.begin(), guide.end(), block), end; it != end; ++it, ++n)
        WriteAll(game / (*it)[1].str(), (*it)[2].str());
    return n;
}

// Applies the guide's "<!-- replace: FILE: OLD => NEW -->" edits.
int ApplyGuideEdits(const std::string& guide, const fs::path& game) {
    const std::regex edit(R"(<!-- replace: ([^:]+): (.*?) => (.*?) -->)");
    int n = 0;
    for (std::sregex_iterator it(guide.begin(), guide.end(), edit), end; it != end; ++it, ++n) {
        const fs::path file = game / (*it)[1].str();
        std::string text = ReadAll(file);
        const size_t at = text.find((*it)[2].str());
        EXPECT_NE(at, std::string::npos) << (*it)[2].str();
        if (at != std::string::npos) text.replace(at, (*it)[2].str().size(), (*it)[3].str());
        WriteAll(file, text);
    }
    return n;
}

template <class F>
bool WaitFor(F read, const std::string& needle) {
    for (int i = 0; i < 3000; ++i) {
        if (read().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(FirstGameGuide, FromAnEmptyFolderToARunningUpdatingGame) {
    TempDir dir;
    const std::string guide = ReadAll(kGuide);
    ASSERT_FALSE(guide.empty()) << kGuide;
    const fs::path game = dir / "my-game", package = dir / "my-game-package", site = dir / "my-game-site";
    auto run = [&](std::vector<std::string> argv, const std::string& tag) {
        RunResult r = RunToEnd(argv, dir.path(), tag);
        EXPECT_EQ(r.status, 0) << tag << ": " << r.out << r.err;
        return r;
    };

    // 1-3: the skeleton and the guide's files.
    run({ASHPACK_PATH, "--init", game.string()}, "init");
    EXPECT_EQ(WriteGuideFiles(guide, game), 4);
    // 4: pack both layouts (ashpack checks the guide's template and scripts on the way).
    run({ASHPACK_PATH, game.string(), package.string(), "--quiet"}, "pack");
    run({ASHPACK_PATH, game.string(), site.string(), "--layout", "server", "--quiet"}, "site");

    UpdateServer http(site);
    Process server({SAMPLE_SERVER_PATH, "--port", "0", "--port-file", (dir / "game.port").string()}, dir / "server.out",
                   dir / "server.err");
    const int port = ReadPortFile(dir / "game.port");
    ASSERT_GT(port, 0);
    auto client = [&](const std::string& tag, std::vector<std::string> extra) {
        std::vector<std::string> argv{ASHCLIENT_PATH, "--package", package.string(), "--data", (dir / "data").string(),
                                      "--clock", "virtual", "--screen", "360x640", "--update-url", http.BaseUrl(),
                                      "--socket", "127.0.0.1:" + std::to_string(port), "--pref", "hasEnter=true",
                                      "--control", (dir / (tag + ".sock")).string(), "--timeout", "120"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(argv, dir / (tag + ".out"), dir / (tag + ".err"));
    };

    {
        auto first = client("first", {});
        auto out = [&] { return first->out(); };
        ASSERT_TRUE(WaitFor(out, "game: panel Hello shown")) << first->out() << first->err();
        EXPECT_TRUE(WaitFor(out, "game: first version"));
        EXPECT_TRUE(WaitFor(out, "game: connected")) << first->err();
        EXPECT_TRUE(WaitFor(out, "game: countdown over")) << first->out();
        ControlClient bot(dir / "first.sock");
        ASSERT_TRUE(bot.connected());
        // The button sits in the middle of the screen.
        EXPECT_EQ(bot.Ask(R"({"cmd": "tap", "x": 180, "y": 320})")["ok"], true);
        EXPECT_TRUE(WaitFor(out, "game: clicked 1")) << first->out() << first->err();
        EXPECT_TRUE(WaitFor(out, "game: pong 1")) << first->out() << first->err();
        // The countdown's sound and the click's, both the packed clip.
        nlohmann::json played = bot.Ask(R"({"cmd": "call", "function": "CaskEngine.AudioSystem.PlayedClips"})");
        EXPECT_EQ(played["results"][0], nlohmann::json::array({"UI_Click", "UI_Click"})) << played.dump();
        EXPECT_EQ(bot.Ask(R"({"cmd": "quit"})")["ok"], true);
        EXPECT_EQ(first->Wait(), 0) << first->err();
        // The skeleton boots clean: the only error line is the optional font's.
        const std::string err = first->err();
        size_t errors = 0;
        for (size_t at = err.find("error: "); at != std::string::npos; at = err.find("error: ", at + 1)) ++errors;
        EXPECT_EQ(errors, 1u) << err;
        EXPECT_NE(err.find("simkai"), std::string::npos) << err;
    }

    // 5: one line changed, the server layout packed again, the same data folder.
    EXPECT_EQ(ApplyGuideEdits(guide, game), 1);
    run({ASHPACK_PATH, game.string(), site.string(), "--layout", "server", "--quiet"}, "site2");
    {
        auto second = client("second", {"--auto-confirm"});
        auto out = [&] { return second->out(); };
        ASSERT_TRUE(WaitFor(out, "game: second version")) << second->out() << second->err();
        ControlClient bot(dir / "second.sock");
        EXPECT_EQ(bot.Ask(R"({"cmd": "quit"})")["ok"], true);
        EXPECT_EQ(second->Wait(), 0) << second->err();
        EXPECT_NE(second->err().find("an update is offered: 1 files"), std::string::npos) << second->err();
    }
    EXPECT_EQ(http.RequestCount("/Android/AssetBundles_2022_64/lua/lua.cask3d"), 1);
    for (const std::string& r : http.Requests()) {
        if (r.rfind("/Android/AssetBundles_2022_64/", 0) == 0 && r.find("files.txt") == std::string::npos) {
            EXPECT_EQ(r, "/Android/AssetBundles_2022_64/lua/lua.cask3d");
        }
    }
}

}  // namespace
