/*
 * Exercises the Preferences store from typed values in memory down to the JSON file on disk.
 * Opening a folder loads its file, or moves an unusable one aside, and the save policy then
 * decides when changes are written: at once, on Save, or by a writer thread that Flush waits for.
 * A failed write keeps the values in memory and the store dirty, so a later save can retry. Most
 * persistence checks open a second store on the same folder, which sees only what reached the
 * disk.
 */
#include "engine/device/preferences.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "engine/device/temp_dir.h"

namespace ash {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Gives each test its own folder, so no test sees another's preferences file, and keeps expected
// warnings off stderr.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetStderrEnabled(false); }
    void TearDown() override { Log::SetStderrEnabled(true); }

    std::string prefsPath() const { return dir / Preferences::kFileName; }
    // The placeholder makes an absent file show up in a failure message instead of looking like an
    // empty one.
    std::string fileText() const { return ReadFile(prefsPath()).value_or("<missing>"); }

    TempDir dir;
};

TEST_F(PreferencesTest, ValuesSurviveReopen) {
    const float inf = std::numeric_limits<float>::infinity();
    {
        Preferences p;
        ASSERT_TRUE(p.Open(dir.Path()));
        EXPECT_TRUE(p.SetString("用户协议", "已同意：是"));
        EXPECT_TRUE(p.SetString("hasEnter", "true"));
        EXPECT_TRUE(p.SetString("", "empty key"));
        // Quote, backslash, line break, tab and a control character all need escaping in JSON, in
        // keys as well as in values.
        EXPECT_TRUE(p.SetString("quote\"back\\slash\nline", "\t\x01"));
        EXPECT_TRUE(p.SetFloat("BGMVolume", 0.1f));
        // The smallest denormal, infinity and NaN are the hard floats: JSON has no number for the
        // last two, and too few digits would change the first.
        EXPECT_TRUE(p.SetFloat("tiny", std::numeric_limits<float>::denorm_min()));
        EXPECT_TRUE(p.SetFloat("big", -inf));
        EXPECT_TRUE(p.SetFloat("nan", std::numeric_limits<float>::quiet_NaN()));
        EXPECT_TRUE(p.SetInt("min", std::numeric_limits<int>::min()));
        EXPECT_TRUE(p.SetInt("max", std::numeric_limits<int>::max()));
        EXPECT_FALSE(p.IsDirty());  // every change is on disk already
    }
    // A separate parser must accept the file, even with infinity and NaN stored in it.
    EXPECT_TRUE(nlohmann::json::accept(fileText())) << fileText();

    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path()));
    // Ten distinct keys were set, and the empty key counts like any other.
    EXPECT_EQ(p.Size(), 10u);
    EXPECT_EQ(p.GetString("用户协议"), "已同意：是");
    EXPECT_EQ(p.GetString("hasEnter"), "true");
    EXPECT_EQ(p.GetString(""), "empty key");
    EXPECT_EQ(p.GetString("quote\"back\\slash\nline"), "\t\x01");
    EXPECT_EQ(p.GetFloat("BGMVolume"), 0.1f);  // bit-exact, not merely close
    EXPECT_EQ(p.GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(p.GetFloat("big"), -inf);
    // NaN never equals itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(p.GetFloat("nan")));
    EXPECT_EQ(p.GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(p.GetInt("max"), std::numeric_limits<int>::max());
}

TEST_F(PreferencesTest, MissingKeysAndOtherTypesReadAsTheDefault) {
    Preferences p;  // in memory: never opened
    p.SetString("s", "text");
    p.SetFloat("f", 2.5f);
    p.SetInt("i", 7);

    EXPECT_EQ(p.GetFloat("missing", -1.0f), -1.0f);
    EXPECT_EQ(p.GetString("missing"), "");
    EXPECT_EQ(p.GetInt("missing", 42), 42);

    // The typed getters do not convert: a key holding another type reads as if it were missing.
    EXPECT_EQ(p.GetFloat("s", -1.0f), -1.0f);
    EXPECT_EQ(p.GetInt("s", -1), -1);
    EXPECT_EQ(p.GetString("f", "def"), "def");
    EXPECT_EQ(p.GetInt("f", -1), -1);  // a float is not silently truncated
    EXPECT_EQ(p.GetFloat("i", -1.0f), -1.0f);
    EXPECT_EQ(p.GetString("i", "def"), "def");

    // Setting another type replaces the value and its type.
    p.SetInt("s", 3);
    EXPECT_EQ(p.GetInt("s"), 3);
    EXPECT_EQ(p.GetString("s", "def"), "def");
    EXPECT_TRUE(p.Save());  // nothing to write for a store without a file
}

TEST_F(PreferencesTest, DeletionsArePersisted) {
    {
        Preferences p;
        ASSERT_TRUE(p.Open(dir.Path()));
        p.SetString("a", "1");
        p.SetString("b", "2");
        EXPECT_TRUE(p.DeleteKey("a"));
        // Deleting a key that does not exist counts as success.
        EXPECT_TRUE(p.DeleteKey("not there"));
        EXPECT_FALSE(p.HasKey("a"));
    }
    {
        // A fresh store shows that the deletion reached the file and did not just change memory.
        Preferences p;
        ASSERT_TRUE(p.Open(dir.Path()));
        EXPECT_FALSE(p.HasKey("a"));
        EXPECT_TRUE(p.HasKey("b"));
        EXPECT_TRUE(p.DeleteAll());
    }
    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path()));
    EXPECT_EQ(p.Size(), 0u);
}

TEST_F(PreferencesTest, ExplicitPolicyWritesOnlyOnSaveOrDestruction) {
    {
        Preferences p;
        // Under this policy a change only marks the store dirty, and no file appears until Save.
        ASSERT_TRUE(p.Open(dir.Path(), PreferencesSavePolicy::Explicit));
        p.SetFloat("MusicVolume", 0.5f);
        EXPECT_TRUE(p.IsDirty());
        EXPECT_FALSE(fs::exists(prefsPath()));
        EXPECT_TRUE(p.Save());
        EXPECT_FALSE(p.IsDirty());
        EXPECT_TRUE(fs::exists(prefsPath()));
        // Left unsaved on purpose, so 0.25 can reach the disk only through the destructor.
        p.SetFloat("MusicVolume", 0.25f);
    }  // the destructor saves what is left
    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path(), PreferencesSavePolicy::Explicit));
    EXPECT_EQ(p.GetFloat("MusicVolume"), 0.25f);

    // Moving to another folder first settles what the old one is owed.
    p.SetFloat("MusicVolume", 1.0f);
    TempDir other;
    // Opening a second folder does three things in order: it writes the pending 1.0 to the first
    // folder, drops the values in memory, and loads the new folder, which is empty.
    ASSERT_TRUE(p.Open(other.Path()));
    EXPECT_EQ(p.Size(), 0u);
    Preferences first;
    ASSERT_TRUE(first.Open(dir.Path()));
    EXPECT_EQ(first.GetFloat("MusicVolume"), 1.0f);
}

TEST_F(PreferencesTest, BackgroundPolicyWritesOnAWriterThreadAndFlushWaitsForIt) {
    // The gate and the list are declared outside the block so that they outlive the store, whose
    // destructor still runs the writer for the last change.
    std::mutex gate;
    std::vector<std::string> written;  // what the writer was handed, in order
    {
        Preferences p;
        ASSERT_TRUE(p.Open(dir.Path(), PreferencesSavePolicy::Background));
        // Taken before the first Save, so the writer thread cannot finish a write until the test
        // lets go.
        std::unique_lock<std::mutex> held(gate);  // the first write waits here
        // Runs on the writer thread. The list is filled under the gate, and the test reads it only
        // after Flush, when no write is in progress.
        p.SetWriter([&](const std::string& path, std::string_view data, std::string* error) {
            std::lock_guard<std::mutex> lock(gate);
            written.emplace_back(data);
            return WriteFileAtomic(path, data, error);
        });
        p.SetString("a", "1");
        EXPECT_TRUE(p.Save());  // handed over, not written yet
        // With this policy, not dirty means that the snapshot was handed over, not that it is on
        // disk.
        EXPECT_FALSE(p.IsDirty());
        p.SetString("a", "2");
        p.SetString("b", "3");
        EXPECT_TRUE(p.Save());  // may replace the snapshot still waiting
        EXPECT_FALSE(fs::exists(prefsPath()));
        // Must come before Flush: the writer is waiting for this mutex and Flush is waiting for
        // the writer, so holding on would deadlock.
        held.unlock();
        EXPECT_TRUE(p.Flush());
        ASSERT_FALSE(written.empty());
        // Either both snapshots were written, or the second replaced the first while it waited,
        // which leaves one. The last one written must be the newest in both cases.
        EXPECT_LE(written.size(), 2u);
        EXPECT_EQ(written.back(), p.Serialize());
        Preferences reader;
        ASSERT_TRUE(reader.Open(dir.Path()));
        EXPECT_EQ(reader.GetString("a"), "2");
        EXPECT_EQ(reader.GetString("b"), "3");
        p.SetInt("late", 9);
    }  // the destructor saves and waits
    Preferences reader;
    ASSERT_TRUE(reader.Open(dir.Path()));
    EXPECT_EQ(reader.GetInt("late"), 9);
}

TEST_F(PreferencesTest, BackgroundWriteFailureIsLoggedAndRetriedByTheNextSave) {
    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path(), PreferencesSavePolicy::Background));
    bool fail = true;
    p.SetWriter([&](const std::string& path, std::string_view data, std::string* error) {
        if (fail) {
            *error = "disk full";
            return false;
        }
        return WriteFileAtomic(path, data, error);
    });
    LogCapture log;
    p.SetInt("level", 3);
    // Save succeeds because it only hands the snapshot over. The writer's failure is reported by
    // Flush.
    EXPECT_TRUE(p.Save());
    EXPECT_FALSE(p.Flush());
    EXPECT_TRUE(log.Contains("disk full"));
    EXPECT_EQ(p.LastError(), "disk full");
    // The failed write marks the store dirty again, although Save had cleared the flag.
    EXPECT_TRUE(p.IsDirty());
    fail = false;  // the writer thread is idle: Flush has waited for it
    // No Save comes between: Flush itself hands over the dirty values before it waits.
    EXPECT_TRUE(p.Flush());
    EXPECT_FALSE(p.IsDirty());
    Preferences reader;
    ASSERT_TRUE(reader.Open(dir.Path()));
    EXPECT_EQ(reader.GetInt("level"), 3);
}

// A process killed at any moment of a background save leaves prefs.json whole: the file from
// before or the one being written, never a torn one; values that were never saved are not there.
TEST_F(PreferencesTest, KilledDuringABackgroundSaveTheFileIsTheOldOrTheNewWhole) {
    {
        Preferences p;
        ASSERT_TRUE(p.Open(dir.Path()));
        ASSERT_TRUE(p.SetString("v", "old"));
    }
    const std::string oldFile = fileText();
    std::set<std::string> seen;
    // The rounds kill the child 0, 150, 300 and so on up to 2850 microseconds after its save was
    // handed over, to hit different moments of the write.
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this block. SIGKILL runs no destructors, so the store cannot
            // save its remaining changes on the way out.
            Preferences p;
            p.Open(dir.Path(), PreferencesSavePolicy::Background);
            p.SetString("v", std::string(200000, 'n'));  // large enough to be caught mid-write
            // Set before Save, so in spite of its name this key belongs to the snapshot.
            p.SetString("unsaved", "x");
            p.Save();
            // Set after Save, so it is in no snapshot and must not turn up in the file.
            p.SetString("later", "never saved");
            // Killed after a varying share of the write (or before it started).
            ::usleep(static_cast<useconds_t>(round * 150));
            ::raise(SIGKILL);
        }
        int ws = 0;
        ASSERT_EQ(::waitpid(child, &ws, 0), child);
        // Confirms that the child died from a signal and did not exit normally, which would have
        // let it finish its write.
        ASSERT_TRUE(WIFSIGNALED(ws));
        Preferences reader;
        // Created before Open so that a warning about a corrupt file would be caught.
        LogCapture log;
        ASSERT_TRUE(reader.Open(dir.Path()));
        EXPECT_FALSE(log.Contains("corrupt")) << "round " << round;
        const std::string v = reader.GetString("v");
        EXPECT_TRUE(v == "old" || v == std::string(200000, 'n')) << "round " << round << ": " << v.size();
        EXPECT_FALSE(reader.HasKey("later"));
        seen.insert(v == "old" ? "old" : "new");
        // Back to the old file for the next round; temporaries of killed writes may stay behind.
        ASSERT_TRUE(WriteFileAtomic(prefsPath(), oldFile, nullptr));
    }
    // Which of the two outcomes turns up depends on timing, so neither one is demanded.
    EXPECT_FALSE(seen.empty());
}

// Caps the size of files this process may write, so the next large write really fails with EFBIG.
class FileSizeLimit {
public:
    // Call ok() before relying on the limit, because setrlimit can fail. The limit holds for the
    // whole process until this object is destroyed.
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an
        // error instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lim = m_old;
        // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can
        // raise the soft one again in the destructor.
        lim.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal handler returns, so no write can meet the cap
        // while the default action is back.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(PreferencesTest, FailedWriteKeepsThePreviousFileAndRetries) {
    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path()));
    ASSERT_TRUE(p.SetString("hasEnter", "true"));
    const std::string before = fileText();

    LogCapture log;
    {
        // Kept to a small block because the cap hits every file the process writes. The 4096-byte
        // value cannot fit in 64 bytes, so the save must fail.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        // False reports the failed save, not a refused value: the new value stays in memory.
        EXPECT_FALSE(p.SetString("big", std::string(4096, 'x')));
    }
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{Preferences::kFileName});  // no temporary left behind
    EXPECT_TRUE(log.Contains("cannot save"));
    EXPECT_FALSE(p.LastError().empty());
    // The value is kept and the next save writes it.
    EXPECT_TRUE(p.IsDirty());
    EXPECT_EQ(p.GetString("big").size(), 4096u);
    EXPECT_TRUE(p.Save());

    Preferences again;
    ASSERT_TRUE(again.Open(dir.Path()));
    EXPECT_EQ(again.GetString("big").size(), 4096u);
    EXPECT_EQ(again.GetString("hasEnter"), "true");
}

TEST_F(PreferencesTest, InjectedWriterFailureIsReported) {
    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path(), PreferencesSavePolicy::Explicit));
    // Under the explicit policy Save returns the writer's own result, whereas a background Save
    // only reports the handover.
    p.SetWriter([](const std::string&, std::string_view, std::string* error) {
        *error = "disk full";
        return false;
    });
    p.SetInt("level", 3);
    EXPECT_FALSE(p.Save());
    EXPECT_EQ(p.LastError(), "disk full");
    EXPECT_TRUE(p.IsDirty());
    p.SetWriter(nullptr);  // back to the real atomic writer
    EXPECT_TRUE(p.Save());
    EXPECT_TRUE(fs::exists(prefsPath()));
}

TEST_F(PreferencesTest, UnusableFileIsMovedAsideAndTheStoreStartsEmpty) {
    // The expected shape: a format number, and for each key an object with one member that names
    // the type. The cases below break one rule at a time, for example 4294967296 is 2^32 and does
    // not fit an int.
    const std::string valid = R"({"format":1,"values":{"hasEnter":{"string":"true"},"v":{"float":0.5}}})";
    struct Case {
        const char* name;
        std::string bytes;  // file content; "<dir>" makes the path a folder
    } cases[] = {
        {"garbage", "\x89PNG not json at all"},
        {"empty", ""},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"wrong shape", R"({"hasEnter":"true"})"},
        {"bad entry", R"({"format":1,"values":{"k":{"int":"seven"}}})"},
        {"int out of range", R"({"format":1,"values":{"k":{"int":4294967296}}})"},
        {"two types", R"({"format":1,"values":{"k":{"int":1,"string":"x"}}})"},
        {"newer format", R"({"format":99,"values":{}})"},
        {"invalid utf-8", "{\"format\":1,\"values\":{\"k\":{\"string\":\"\xff\xfe\"}}}"},
        {"unreadable folder", "<dir>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string path = d / Preferences::kFileName;
        if (c.bytes == "<dir>") {
            // A folder where the file should be cannot be read as one. The entry inside shows
            // later that it was moved with its contents.
            fs::create_directories(path + "/inside");
        } else {
            ASSERT_TRUE(WriteFileAtomic(path, c.bytes));
        }

        LogCapture log;
        Preferences p;
        ASSERT_TRUE(p.Open(d.Path()));
        EXPECT_EQ(p.Size(), 0u);

        auto entries = d.Entries();
        // Nothing has been saved yet, so the copy set aside is the only entry.
        ASSERT_EQ(entries.size(), 1u);
        const std::string aside = d / entries[0];
        // rfind with position 0 looks only at the start, so a result of 0 means that the name
        // begins with this prefix.
        EXPECT_EQ(entries[0].rfind("prefs.json.corrupt-", 0), 0u) << entries[0];
        // The prefix has 19 characters and 14 more follow, which makes 33.
        EXPECT_EQ(entries[0].size(), std::string("prefs.json.corrupt-").size() + 14);
        if (c.bytes == "<dir>") {
            EXPECT_TRUE(fs::is_directory(aside + "/inside"));
        } else {
            EXPECT_EQ(ReadFile(aside).value_or("<missing>"), c.bytes);  // nothing is lost
        }
        // One warning per bad file, and it names both the original path and the new one so that
        // the copy can be found.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning);
        EXPECT_TRUE(log.Contains(path)) << log.Lines()[0].text;
        EXPECT_TRUE(log.Contains(aside)) << log.Lines()[0].text;

        // The store works again and writes a fresh file beside the kept one.
        EXPECT_TRUE(p.SetString("hasEnter", "true"));
        Preferences again;
        ASSERT_TRUE(again.Open(d.Path()));
        EXPECT_EQ(again.GetString("hasEnter"), "true");
        EXPECT_EQ(d.Entries().size(), 2u);
    }
}

TEST_F(PreferencesTest, RepeatedCorruptionNeverOverwritesAnEarlierCopy) {
    for (int i = 0; i < 3; ++i) {
        // Each round puts a new broken file in place of the one that the previous Open moved away.
        ASSERT_TRUE(WriteFileAtomic(prefsPath(), "broken " + std::to_string(i)));
        Preferences p;
        ASSERT_TRUE(p.Open(dir.Path()));
    }
    // Contents are compared because the names of the copies vary. An overwritten copy would be
    // missing from the set, and a fresh preferences file would add an element.
    std::set<std::string> kept;
    for (const auto& name : dir.Entries()) kept.insert(ReadFile(dir / name).value_or(""));
    EXPECT_EQ(kept, (std::set<std::string>{"broken 0", "broken 1", "broken 2"}));
}

TEST_F(PreferencesTest, TextThatIsNotUtf8IsRefused) {
    Preferences p;
    ASSERT_TRUE(p.Open(dir.Path()));
    LogCapture log;
    // Bad bytes are refused in a key, in a value, and in the key of a float. The second is an
    // overlong form of the slash, the third an encoded surrogate.
    EXPECT_FALSE(p.SetString("bad\xff", "v"));
    EXPECT_FALSE(p.SetString("k", "\xc0\xaf"));
    EXPECT_FALSE(p.SetFloat("\xed\xa0\x80", 1.0f));
    // A refused call stores nothing, not even a key without a value.
    EXPECT_EQ(p.Size(), 0u);
    EXPECT_TRUE(log.Contains("not valid UTF-8"));
    EXPECT_TRUE(p.SetString("ok", "好"));
}

TEST(Utf8Test, Validation) {
    // Each character must use its shortest form: \xc0\x80 decodes to 0, which fits in one byte, so
    // the two-byte form is invalid.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"中文 ✓ 𝄞", true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xc0\x80", false},          // overlong NUL
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xe4\xb8", false},          // cut short
        {"\x80", false},              // lone continuation
        {"\xff", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST_F(PreferencesTest, FolderThatCannotBeMadeKeepsTheStoreInMemory) {
    // A regular file stands where the parent folder would be, so creating the folder fails
    // whatever permissions the user has.
    ASSERT_TRUE(WriteFileAtomic(dir / "file", "x"));
    LogCapture log;
    Preferences p;
    EXPECT_FALSE(p.Open(dir / "file/sub"));
    EXPECT_TRUE(p.FilePath().empty());
    EXPECT_TRUE(log.Contains("in memory only"));
    // With no file behind the store, setting a value still succeeds, since there is nothing to
    // write.
    EXPECT_TRUE(p.SetString("k", "v"));
    EXPECT_EQ(p.GetString("k"), "v");
}

}  // namespace
}  // namespace ash
