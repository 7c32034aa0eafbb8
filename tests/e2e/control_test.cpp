// The control channel of a real ashclient on the sample game: a bot taps the login button by
// its screen position until the click sound plays, asks the scripts through a call by name, and
// everything that is not a well-formed command is refused with one JSON line.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <thread>

#include "control_client.h"
#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;
using nlohmann::json;

// Drives a running ashclient through its control socket and checks both the answers and their
// effects on the game. The long test goes through taps, script calls, messages, a screenshot and
// refused commands on one connection, then quits and looks at what is left behind. Effects that
// show up on a later frame are polled for with a limit, while answers are checked at once. The
// short test covers a control path that is already taken by an ordinary file.
TEST(ControlChannel, ABotTapsByPositionCallsByNameAndQuits) {
    TempDir dir;
    const fs::path sock = dir / "control.sock";
    Process client({ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir / "data").string(), "--package", SAMPLE_PACKAGE_DIR,
                    "--screen", "360x640", "--update-url", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/",
                    "--socket", "127.0.0.1:" + std::to_string(UnusedPort()), "--pref", "hasEnter=true", "--control",
                    sock.string(), "--timeout", "120"},
                   dir / "client.out", dir / "client.err");
    // The constructor waits for the socket to appear, so no delay is needed after starting the
    // process.
    ControlClient bot(sock);
    ASSERT_TRUE(bot.connected()) << client.err();
    struct stat st {};
    ASSERT_EQ(::stat(sock.c_str(), &st), 0);
    // Only the owner may read or write the socket, since whoever can connect can control the game.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The login button sits at the lower middle of the 360x640 screen (origin bottom-left). Tap
    // until the scripts have shown it and the click sound plays.
    bool clicked = false;
    // Up to 300 rounds with a 50 ms pause allow at least 15 seconds for the login screen. A tap
    // that comes too early is still answered with ok, so only the sound shows that the button was
    // hit.
    for (int i = 0; i < 300 && !clicked; ++i) {
        json tap = bot.Ask(R"({"cmd": "tap", "x": 180, "y": 160, "id": 7})");
        ASSERT_EQ(tap["ok"], true) << tap.dump();
        // The id sent with a command comes back in its answer, which lets a bot match the two.
        EXPECT_EQ(tap["id"], 7);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        json played = bot.Ask(R"({"cmd": "call", "function": "CaskEngine.AudioSystem.PlayedClips"})");
        ASSERT_EQ(played["ok"], true) << played.dump();
        // results holds the call's return values, so its first entry is the list of clip names.
        // Once the clip has been seen, clicked stays true.
        for (const auto& c : played["results"][0]) clicked = clicked || c == "UI_Click";
    }
    EXPECT_TRUE(clicked) << client.err();

    json called = bot.Ask(R"({"cmd": "call", "function": "Util.GetValue", "args": ["hasEnter"]})");
    EXPECT_EQ(called["ok"], true) << called.dump();
    // The stored preference comes back as the string "true", not as a JSON boolean.
    EXPECT_EQ(called["results"], json::array({"true"})) << called.dump();

    // A phone message reaches the root object's receiver on a later frame: the agreement answer
    // stores hasEnter again. A message for an object without a receiver is logged, not lost
    // silently.
    ASSERT_EQ(bot.Ask(R"({"cmd": "call", "function": "Util.SetValue", "args": ["hasEnter", "false"]})")["ok"], true);
    EXPECT_EQ(bot.Ask(R"({"cmd": "message", "object": "GameManager", "method": "AGREEMENT_SURE", "argument": ""})")["ok"],
              true);
    std::string stored;
    // The answer to a message only says it was accepted, so the value is polled, with 200 pauses
    // of 20 ms or about 4 seconds.
    for (int i = 0; i < 200 && stored != "true"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        json v = bot.Ask(R"({"cmd": "call", "function": "Util.GetValue", "args": ["hasEnter"]})");
        stored = v["results"][0].get<std::string>();
    }
    EXPECT_EQ(stored, "true");
    // Even an object that does not exist gets ok here; the missing receiver shows only in the log,
    // which is polled next.
    EXPECT_EQ(bot.Ask(R"({"cmd": "message", "object": "NoSuchObject", "method": "Ping", "argument": "1"})")["ok"], true);
    bool warned = false;
    for (int i = 0; i < 200 && !warned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        warned = client.err().find("native message NoSuchObject.Ping has no receiver") != std::string::npos;
    }
    EXPECT_TRUE(warned) << client.err();

    json shot = bot.Ask(R"({"cmd": "screenshot", "name": "login"})");
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    EXPECT_EQ(shot["file"], (dir / "data/screenshots/login.png").string());
    // A PNG file begins with a byte that is not text, followed by the letters PNG, so the check
    // skips the first byte and compares three.
    EXPECT_EQ(ReadAll(dir / "data/screenshots/login.png").substr(1, 3), "PNG");

    // A line to send and a piece of text its error must contain; the rest of the message is free
    // to change.
    struct Refusal {
        const char* line;
        const char* error;
    };
    // All of these go over the same connection, so each refusal also shows that the one before it
    // did not end the session. The os.execute line needs the longer raw string delimiter because
    // its text contains a parenthesis followed by a quote, which would end a plain raw string
    // early.
    for (const Refusal& r : {Refusal{"not json", "one JSON object per line"},
                             Refusal{R"({"cmd": "explode"})", "unknown command \"explode\"; the commands: tap,"},
                             Refusal{R"({"cmd": "tap", "x": -1, "y": 10})", "outside the screen 360x640"},
                             Refusal{R"({"cmd": "tap", "x": "10", "y": 10})", "\"x\" must be a number"},
                             Refusal{R"({"cmd": "key", "key": "hyper"})", "unknown key \"hyper\""},
                             Refusal{R"j({"cmd": "call", "function": "os.execute('touch /tmp/x')"})j", "must be a global function name"},
                             Refusal{R"({"cmd": "call", "function": "print", "args": [{"a": 1}]})", "only null, true/false"},
                             Refusal{R"({"cmd": "call", "function": "NoSuch.Thing"})", "no script function NoSuch.Thing"},
                             Refusal{R"({"cmd": "screenshot", "name": "../escape"})", "plain file name"},
                             Refusal{R"({"cmd": "message", "object": "", "method": "x"})", "must be plain names"}}) {
        json a = bot.Ask(r.line);
        EXPECT_EQ(a["ok"], false) << r.line;
        // value() supplies an empty string when an answer has no error field, so the check fails
        // with the answer printed.
        EXPECT_NE(a.value("error", std::string()).find(r.error), std::string::npos) << r.line << " -> " << a.dump();
    }
    EXPECT_FALSE(fs::exists(dir / "escape.png"));

    EXPECT_EQ(bot.Ask(R"({"cmd": "quit"})")["ok"], true);
    // Waiting for the process to end has to come before the socket check, because the quit answer
    // arrives while the client is still running.
    EXPECT_EQ(client.Wait(), 0) << client.err();
    EXPECT_FALSE(fs::exists(sock)) << "the socket is removed at the end";
}

// A mistyped path must not cost the user a file: the client has to stop with status 2 and leave
// the text as it was. The limit of 5 frames ends the run soon even if the path were accepted.
TEST(ControlChannel, RefusesAPathThatIsNoSocket) {
    TempDir dir;
    WriteAll(dir / "precious.txt", "keep me");
    RunResult r = RunToEnd({ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir / "data").string(), "--frames", "5",
                            "--control", (dir / "precious.txt").string()},
                           dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("exists and is not a socket"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir / "precious.txt"), "keep me");
}

}  // namespace
