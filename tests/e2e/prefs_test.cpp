// Stored preferences of the real ashclient: saved once at the end of the frame that changed them
// (on a writer thread, each save atomic), and on the way out. A process killed mid-frame leaves
// the last whole file, never a torn one.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

using namespace e2e;

std::string Script(const std::string& name) { return std::string(E2E_SCRIPTS_DIR) + "/" + name; }

// The stored string values of a prefs.json; fails the test when the file is not whole JSON.
std::map<std::string, std::string> StoredStrings(const fs::path& file) {
    std::map<std::string, std::string> out;
    const std::string bytes = ReadAll(file);
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(doc.is_discarded()) << "not whole JSON: " << bytes;
    if (doc.is_discarded()) return out;
    for (const auto& [key, entry] : doc["values"].items())
        if (entry.contains("string")) out[key] = entry["string"].get<std::string>();
    return out;
}

TEST(ClientPreferences, AKillMidFrameKeepsTheLastSavedFileAndAnExitSavesEverything) {
    TempDir dir;
    const fs::path data = dir / "data", prefs = data / "prefs.json";
    auto client = [&](const std::string& script) {
        return std::vector<std::string>{ASHCLIENT_PATH, "--clock", "virtual", "--data", data.string(),
                                        "--script", Script(script), "--frames", "100000",
                                        "--pref", "test.prefsFile=" + prefs.string(), "--pref", "test.keep=old"};
    };

    {
        Process p(client("prefs_kill.lua"), dir / "kill.out", dir / "kill.err");
        bool stored = false;
        for (int i = 0; i < 2000 && !stored; ++i) {
            stored = p.out().find("stored") != std::string::npos;
            if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(stored) << p.err();
        EXPECT_EQ(p.Stop(SIGKILL), 128 + SIGKILL);
    }
    auto kept = StoredStrings(prefs);
    EXPECT_EQ(kept["test.keep"], "old");
    EXPECT_EQ(kept["test.a"], "saved");
    EXPECT_EQ(kept.count("test.b"), 0u) << "stored in the frame that never ended";
    // No temporary file is left beside it by a write that was not under way.
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().rfind(".prefs.json.tmp", 0), std::string::npos) << e.path();

    RunResult r = RunToEnd(client("prefs_exit.lua"), dir.path(), "exit");
    ASSERT_EQ(r.status, 0) << r.err;
    auto saved = StoredStrings(prefs);
    EXPECT_EQ(saved["test.c"], "saved at exit");
    EXPECT_EQ(saved["test.a"], "replaced");
    EXPECT_EQ(saved["test.keep"], "old");
}

}  // namespace
