// ashclient run as a process: --script with per-frame calls, coroutines, errors and os.exit;
// --api-json.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs ashclient as a child process and judges it only by exit status, standard output and
// standard error. The fixture gives each test its own temporary folder, and Run starts the program
// there, waits for it to end and then reads both streams back from files. The tests differ in the
// script and options they pass; the last one parses the program's JSON catalogue instead of
// running a script. This variable hands the test's own environment on to the child.
extern char** environ;

namespace {

// The status stays -1 when the process could not be started, a value no finished run produces.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Holds the temporary folder in which a run keeps its data and its two output files. It is made
// before each test and removed after it, so nothing stored by one test reaches the next.
class AshclientRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the path has to be a writable string
        // and is copied to dir_ only afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // With an error code the removal reports failure without throwing, so cleaning up cannot
        // fail a test.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// Runs ashclient with a fresh data folder and the virtual clock, plus `args`.
    RunResult Run(std::vector<std::string> args) {
        std::vector<std::string> all{ASHCLIENT_PATH, "--clock", "virtual", "--data", dir_ + "/data"};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers refer to the strings in all, which must stay unchanged until the process
        // has been spawned. The list ends with a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string outPath = dir_ + "/out.txt", errPath = dir_ + "/err.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Output goes to files and not to pipes, so the child never blocks on a full pipe while
        // the parent only waits. Truncating keeps text from an earlier Run in the same test out of
        // the result.
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        RunResult r;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return r;
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        // A normal exit gives its own code, such as 7 for os.exit(7). Death by a signal gives 128
        // plus the signal number as a shell does, so signal 11 becomes 139.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        r.out = ReadAll(outPath);
        r.err = ReadAll(errPath);
        return r;
    }

    static std::string Script(const std::string& name) { return std::string(E2E_SCRIPTS_DIR) + "/" + name; }

    std::string dir_;
};

// The 300 frames are only an upper limit: the script is done by frame 34, and the exact output
// shows it ended itself.
TEST_F(AshclientRun, ScriptDrivesFramesAndCoroutinesUntilOsExit) {
    RunResult r = Run({"--script", Script("frames.lua"), "--frames", "300"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Started in frame 1; three frames later; 30 frames of 1/30 s after that.
    EXPECT_EQ(r.out, "start 1\nstepped 4 updates 3\nwaited 34\n") << r.err;
    EXPECT_EQ(r.err.find("script error"), std::string::npos) << r.err;
}

TEST_F(AshclientRun, ScriptErrorExitsWithStatusOneAndTraceback) {
    RunResult r = Run({"--script", Script("raise.lua")});
    EXPECT_EQ(r.status, 1);
    // The script name and line number must survive into the message, since they lead an author to
    // the fault.
    EXPECT_NE(r.err.find("raise.lua:3: config table missing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stack traceback"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in function 'load_config'"), std::string::npos) << r.err;
}

TEST_F(AshclientRun, OsExitStatusAndNeighbourModules) {
    RunResult r = Run({"--script", Script("exit_status.lua")});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.out, "LuaManager,TimerManager,GameManager\n");
}

TEST_F(AshclientRun, TheDesktopChannelLogsInWithTheAccountFromPrefs) {
    RunResult r = Run({"--script", Script("channel.lua"), "--frames", "30", "--pref", "channel_account=p7", "--pref",
                       "channel_token=tok-secret"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sdk 3001\nlogin p7 with token 9\nlogin  without token 9\n");
    EXPECT_EQ(r.err.find("tok-secret"), std::string::npos) << "the token is never logged";
}

TEST_F(AshclientRun, WithoutExitTheFrameLimitEndsTheRun) {
    RunResult r = Run({"--script", Script("no_exit.lua"), "--frames", "20"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The script prints once and never exits, so the status of 0 comes from reaching the frame
    // limit, which counts as a normal end.
    EXPECT_EQ(r.out, "frame 6\n");
    EXPECT_NE(r.err.find("stopped after 20 frames"), std::string::npos) << r.err;
}

TEST_F(AshclientRun, MissingScriptIsAUsageError) {
    // The folder is freshly made for this test, so the script is certain not to exist.
    RunResult r = Run({"--script", dir_ + "/nowhere.lua"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("nowhere.lua"), std::string::npos) << r.err;
}

TEST_F(AshclientRun, ApiJsonListsTheCatalogue) {
    RunResult r = Run({"--api-json"});
    // Parsing throws on text that is not JSON, so a failed run has to stop here, with its error
    // output shown.
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    // Searches the classes and then their members by name and returns the first match. A missing
    // class and a missing member both give a null value, which the loop below tests before it
    // reads the kind.
    auto member = [&](const std::string& cls, const std::string& name) -> nlohmann::json {
        for (const auto& c : j["classes"])
            if (c["name"] == cls)
                for (const auto& m : c["members"])
                    if (m["name"] == name) return m;
        return nullptr;
    };
    // One expected catalogue entry: the class, the member and the kind it must be listed as.
    struct Want {
        const char* cls;
        const char* member;
        const char* kind;
    };
    for (const Want& w : {Want{"Ashframe.LuaManager", "InitStart", "method"},
                          Want{"Ashframe.LuaManager", "encryptBundleName", "field"},
                          Want{"Ashframe.Util", "CallMethod", "static"},
                          Want{"Ashframe.Util", "DataPath", "property"},
                          Want{"LuaHelper", "CopyBuffer", "static"},
                          Want{"Ashframe.AppConst", "SocketPort", "field"},
                          Want{"Ashframe.TimerManager", "AddTimerEvent", "method"},
                          Want{"CaskEngine.GameObject", "SetActive", "method"},
                          Want{"CaskEngine.Transform", "localPosition", "property"}}) {
        nlohmann::json m = member(w.cls, w.member);
        ASSERT_FALSE(m.is_null()) << w.cls << "." << w.member;
        EXPECT_EQ(m["kind"], w.kind) << w.cls << "." << w.member;
    }
    // Beyond the kind, the catalogue has to describe parameters too: the first overload listed
    // must take exactly one argument.
    EXPECT_EQ(member("Ashframe.TimerManager", "AddTimerEvent")["overloads"][0]["args"].size(), 1u);
}

}  // namespace
