// What a game author meets first: a game whose scripts fail to start, packed with the real
// ashpack and run by the real ashclient, and the command line's usage errors.

#include <gtest/gtest.h>

#include <stb_image.h>

#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;

class AuthorRun : public ::testing::Test {
protected:
    /// A copy of the sample's staged source with `files` (path below the source, text) written
    /// over it, packed into a package folder that is returned.
    fs::path PackedSample(const std::vector<std::pair<std::string, std::string>>& files, const std::string& tag) {
        const fs::path src = dir_ / (tag + "-src"), out = dir_ / (tag + "-package");
        fs::copy(fs::path(SAMPLE_STAGE_DIR) / "package", src, fs::copy_options::recursive);
        for (const auto& [path, text] : files) WriteAll(src / path, text);
        RunResult r = RunToEnd({ASHPACK_PATH, src.string(), out.string(), "--settings", ASH_SETTINGS_FILE, "--quiet"},
                               dir_.path(), tag + "-pack");
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
    RunResult Client(const fs::path& package, const std::vector<std::string>& extra, const std::string& tag) {
        std::vector<std::string> argv{ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir_ / (tag + "-data")).string(),
                                      "--package", package.string(), "--screen", "360x640",
                                      "--update-url", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/",
                                      "--socket", "127.0.0.1:" + std::to_string(UnusedPort()), "--pref", "hasEnter=true"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunToEnd(argv, dir_.path(), tag);
    }

    TempDir dir_;
};

TEST_F(AuthorRun, AFailedScriptStartEndsAnUnattendedRunWithStatusFourAndOneLine) {
    struct Case {
        const char* tag;
        std::vector<std::pair<std::string, std::string>> files;
        const char* line;
    } cases[] = {
        {"no-entrace", {{"lua/Main.lua", "Main = {}\n"}},
         "ashclient: boot failed: the scripts failed to start: Main.entrace is not defined"},
        {"module-raises",
         {{"lua/Main.lua", "Main = {}\nrequire \"Common.Boom\"\nfunction Main.entrace() end\n"},
          {"lua/Common/Boom.lua", "local x = nil\nerror(\"boom while loading\")\n"}},
         "Boom.lua:2: boom while loading"},
        {"entrace-raises", {{"lua/Main.lua", "Main = {}\nfunction Main.entrace()\n  error(\"no panel\")\nend\n"}},
         "ashclient: boot failed: the scripts failed to start: Main.entrace: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const fs::path package = PackedSample(c.files, c.tag);
        RunResult r = Client(package, {"--auto-confirm", "--timeout=120"}, c.tag);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(Count(r.err, "boot failed:"), 1u) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("the scripts are running"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("--timeout"), std::string::npos) << "ended by the failure, not the safety limit";
    }
}

// The top-right corner of a screenshot (where the debug console's "Debug" button sits), as RGBA.
std::string TopRightCorner(const std::string& png) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                static_cast<int>(png.size()), &w, &h, &n, 4);
    if (!data) return {};
    std::string out;
    for (int y = 0; y < 40 && y < h; ++y)
        for (int x = std::max(0, w - 90); x < w; ++x) out.append(reinterpret_cast<const char*>(data + (y * w + x) * 4), 4);
    stbi_image_free(data);
    return out;
}

TEST_F(AuthorRun, ReleaseScreenshotsHaveNoDebugButtonAndDebugOnesCanLeaveItOut) {
    // The sample stops once the game server stayed unreachable: the same screen each time (its
    // sparkles aside, which fly below the corner compared here).
    auto shot = [&](const std::string& tag, std::vector<std::string> extra) {
        for (const char* a : {"--auto-confirm", "--pref=sample.quitWhen=offline", "--timeout=120", "--screenshot"})
            extra.push_back(a);
        extra.push_back((dir_ / (tag + ".png")).string());
        RunResult r = Client(SAMPLE_PACKAGE_DIR, extra, tag);
        EXPECT_EQ(r.status, 0) << r.err;
        return TopRightCorner(ReadAll(dir_ / (tag + ".png")));
    };
    const std::string debug = shot("debug", {"--publish", "Debug"});
    const std::string release = shot("release", {"--publish", "Release"});
    const std::string left = shot("left-out", {"--publish", "Debug", "--screenshot-no-debug"});
    ASSERT_FALSE(debug.empty());
    EXPECT_NE(debug, release) << "the Debug publish shows the console's button";
    EXPECT_EQ(left, release);
}

}  // namespace
