// The manifest format, the stamp, the version file, the local side of the manifest check and the
// whole check against a real HTTP server on loopback (with signatures when a key is configured).

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "base/hash.h"
#include "support/temp_dir.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/net/loopback_server.h"
#include "resources/update_manifest.h"
#include "resources/update_signature.h"
#include "resources/version_file.h"

namespace {

namespace fs = std::filesystem;
using namespace Ashframe;

// Tests the update check from parsing text up to a full run over HTTP. A manifest line is
// `path|md5|size`, which the Line helper builds from the file's bytes. ParseManifest turns the
// lines into entries, PlanDownloads compares them with a local folder and lists what to fetch, and
// RunManifestCheck fetches the manifest, verifies its signature when a key is set, and writes it
// locally. ManifestCheck does the same in the background. The date stamp, the version comparison
// and signing are tested separately.
std::string Line(const std::string& path, const std::string& bytes) {
    return path + "|" + Hash::Md5Hex(bytes) + "|" + std::to_string(bytes.size());
}

TEST(ManifestParseTest, AcceptsLfCrLfAndBlankLines) {
    const std::string md5 = Hash::Md5Hex("a");
    // Four lines of input: an entry, a blank line, an entry padded with spaces, and one with a
    // surplus fourth field. Padding is trimmed and the surplus ignored. Blank lines give no entry
    // but still count, which is why StreamingAssets has line number 3.
    auto e = ParseManifest("lua/lua.cask3d|" + md5 + "|1\r\n\r\n  StreamingAssets | " + md5 + " | 12 \r\nx|y|3|extra\n\n");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].path, "lua/lua.cask3d");
    EXPECT_EQ(e[0].md5, md5);
    EXPECT_EQ(e[0].size, 1);
    EXPECT_EQ(e[1].path, "StreamingAssets");
    EXPECT_EQ(e[1].size, 12);
    EXPECT_EQ(e[1].line, 3u);
    EXPECT_EQ(e[2].size, 3);
    EXPECT_TRUE(ParseManifest("").empty());
    EXPECT_TRUE(ParseManifest("\r\n\n").empty());
}

// One bad line must reject the whole manifest. Sizes have to be complete integers within range:
// "12x" has a trailing letter and 3000000000 exceeds a signed 32-bit integer. Paths have to be
// relative, with forward slashes, no drive letter and no empty, "." or ".." part.
TEST(ManifestParseTest, MalformedLinesStopTheCheck) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"a|b\n", "fewer than three fields"},
        {"a|b|x\n", "size is not an integer"},
        {"a|b|12x\n", "size is not an integer"},
        {"a|b|3000000000\n", "size is not an integer"},
        {"a|b|\n", "size is not an integer"},
        {"../evil|b|1\n", "path leaves"},
        {"lua/../../evil|b|1\n", "path leaves"},
        {"/etc/passwd|b|1\n", "path leaves"},
        {"lua\\evil|b|1\n", "path leaves"},
        {"C:evil|b|1\n", "path leaves"},
        {"c:/evil|b|1\n", "path leaves"},
        {"lua//x|b|1\n", "path leaves"},
        {"./x|b|1\n", "path leaves"},
        {" |b|1\n", "path leaves"},
    };
    for (const auto& c : cases) {
        try {
            ParseManifest(std::string("ok|m|1\n") + c.text);
            // Reached just when nothing was thrown.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ManifestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.text << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

TEST(ManifestParseTest, PlainFileNames) {
    // "..apk" is accepted: dots matter when the whole name is "." or "..", not as the start of a
    // longer name.
    for (const char* ok : {"game_1.2.3.apk", "a", "..apk"}) EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x.apk", "a/b.apk", "a\\b.apk", "C:x.apk"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

// The stamp is year, month, day, hour, minute, second in local time. tm_mon counts from 0, so 2
// must be written as "03", and hour 21 must stay 21.
TEST(UpdateStampTest, FourteenDigitsWithMonthAnd24HourClock) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;  // March
    tm.tm_mday = 7;
    tm.tm_hour = 21;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    // -1 lets mktime work out daylight saving itself, so the clock time set above is kept in any
    // time zone.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    EXPECT_EQ(UpdateStamp(t), "20260307210509");
    // A month later at the same clock time, and twelve hours later: different stamps.
    std::tm later = tm;
    later.tm_mon = 3;
    EXPECT_NE(UpdateStamp(std::mktime(&later)), UpdateStamp(t));
    EXPECT_NE(UpdateStamp(t + 12 * 3600), UpdateStamp(t));
    EXPECT_EQ(UpdateStamp(t + 1), "20260307210510");
    // Without an argument: the current time, in the same 14-digit form.
    const std::string before = UpdateStamp(std::time(nullptr));
    const std::string now = UpdateStamp();
    const std::string after = UpdateStamp(std::time(nullptr));
    EXPECT_EQ(now.size(), 14u);
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

// The version is the text before the first '|'. Its parts are compared as text, the build part by
// its first three characters. A remote version without a full build part, such as "2.0.10" or
// "2.0", offers no update, and trailing line ends do not count.
TEST(VersionFileTest, ComparisonByText) {
    struct Case {
        const char* remote;
        const char* local;
        bool update;
    } cases[] = {
        {"2.0.105|30|a.apk", "2.0.105", false},
        {"2.0.105|30|a.apk", "2.0.1059", false},  // only the first three build characters count
        {"2.0.106|30|a.apk", "2.0.105|1|b.apk", true},
        {"3.0.105|30|a.apk", "2.0.105", true},
        {"1.2.100|30|a.apk", "1.02.100", true},  // text, not numbers
        {"2.1.105|30|a.apk", "2.0.105", true},
        {"2.0.10|30|a.apk", "2.0.105", false},  // malformed build part: no update
        {"2.0|30|a.apk", "2.0.105", false},
        {"", "2.0.105", false},
        {"2.0.105\r\n", "2.0.105\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NeedsApkUpdate(c.remote, c.local), c.update) << c.remote << " vs " << c.local;

    VersionFile v = VersionFile::Parse("2.0.106|35.5|game_2.0.106.apk\n");
    EXPECT_EQ(v.version, "2.0.106");
    // The size is kept as text, and the newline at the end does not become part of the APK name.
    EXPECT_EQ(v.size, "35.5");
    EXPECT_EQ(v.apkName, "game_2.0.106.apk");
    auto offer = ApkUpdateToOffer("2.0.106|35.5|game.apk", "2.0.105");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->apkName, "game.apk");
    ash::LogCapture log;
    // The version alone would justify an update here; the offer is withheld because of the file
    // name, and the log says so.
    EXPECT_FALSE(ApkUpdateToOffer("2.0.106|35.5|../../evil.apk", "2.0.105"));
    EXPECT_FALSE(ApkUpdateToOffer("2.0.106|35.5|/data/evil.apk", "2.0.105"));
    EXPECT_TRUE(log.Contains("not a plain file name"));
}

class PlanTest : public ::testing::Test {
protected:
    std::string Data(const std::string& rel) const { return dir_ / ("data/" + rel); }
    void Put(const std::string& rel, const std::string& bytes) {
        // Creates the parent first so that nested names such as "lua/changed.bin" have a folder to
        // go into.
        fs::create_directories(fs::path(Data(rel)).parent_path());
        dir_.Write("data/" + rel, bytes);
    }
    apptest::TempDir dir_;
};

// Makes the same plan with one thread and with four and expects identical lists, so the order must
// come from the manifest and not from which hash is ready first.
TEST_F(PlanTest, ListsMissingAndChangedFilesInManifestOrder) {
    Put("same.bin", "same");
    Put("lua/changed.bin", "old");
    Put("upper.bin", "upper");
    const std::string manifest = Line("lua/changed.bin", "new") + "\n" + Line("same.bin", "same") + "\r\n" +
                                 "upper.bin|" + [] {
                                     std::string m = Hash::Md5Hex("upper");
                                     // The digest is right except for its case, which isolates how
                                     // the plan compares letters.
                                     for (auto& c : m) c = static_cast<char>(std::toupper(c));
                                     return m;
                                 }() + "|5\n" + Line("new/deep/missing.bin", "m") + "\n\n";
    for (unsigned threads : {1u, 4u}) {
        if (threads == 4) {
            // The first round deletes files that do not match. Without putting them back, the
            // second would see missing files instead of changed ones.
            Put("lua/changed.bin", "old");
            Put("upper.bin", "upper");
        }
        ManifestCheckResult r = PlanDownloads(manifest, dir_ / "data", "http://host/res", "20260101000000", threads);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.items.size(), 3u);
        // The base URL has no trailing slash here, so one is inserted; the stamp is appended as
        // the `v` query.
        EXPECT_EQ(r.items[0].fileUri, "http://host/res/lua/changed.bin?v=20260101000000");
        EXPECT_EQ(r.items[0].localFile, Data("lua/changed.bin"));
        EXPECT_EQ(r.items[0].totalByteSize, 3);
        EXPECT_EQ(r.items[0].md5, Hash::Md5Hex("new"));
        EXPECT_FALSE(r.items[0].finished);
        // This differs from VerifyStreamedFile, which accepts an upper-case digest: such a file is
        // fetched again, and its download then passes.
        EXPECT_EQ(r.items[1].localFile, Data("upper.bin")) << "an upper-case MD5 never matches";
        EXPECT_EQ(r.items[2].localFile, Data("new/deep/missing.bin"));
        EXPECT_FALSE(fs::exists(Data("lua/changed.bin"))) << "a changed file is deleted";
        EXPECT_TRUE(fs::exists(Data("same.bin")));
        EXPECT_TRUE(fs::is_directory(Data("new/deep"))) << "each entry's folder is created";
    }
}

TEST_F(PlanTest, AFileThatCannotBeHashedStopsAtItsEntry) {
    Put("first.bin", "old");
    // A folder under the entry's name makes hashing fail without relying on file permissions.
    fs::create_directories(Data("dir.bin"));  // exists, but is not a readable file
    Put("third.bin", "old");
    const std::string manifest = Line("first.bin", "new") + "\n" + Line("dir.bin", "x") + "\n" + Line("third.bin", "new");
    // Run with four threads, yet the visible effects must stop at the failing entry: third.bin may
    // not be deleted, whatever order the hashing took.
    ManifestCheckResult r = PlanDownloads(manifest, dir_ / "data", "http://h/", "s", 4);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("md5file() fail"), std::string::npos) << r.error;
    // No partial list is returned, even though first.bin had already been found outdated.
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(fs::exists(Data("first.bin"))) << "entries before the failing one were handled";
    EXPECT_TRUE(fs::exists(Data("third.bin"))) << "entries after it were not";
}

// The whole check against a served folder.
class ManifestCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "server");
        server_ = std::make_unique<nettest::LoopbackServer>(dir_ / "server");
    }
    // Default options for a check against the loopback server. The stamp is fixed so that the
    // expected URLs are known.
    ManifestCheckOptions Options() {
        ManifestCheckOptions o;
        o.webUrl = server_->Url("/files/");
        o.dataFolder = dir_ / "data/";
        o.publicKeyFile = "";
        o.stamp = "20260102030405";
        // A plain pointer to the fixture's client, which has to outlive a check that uses these
        // options, including one in the background.
        o.http = &http_;
        return o;
    }
    void Serve(const std::string& name, const std::string& bytes) { dir_.Write("server/" + name, bytes); }
    std::string LocalManifest() const { return apptest::ReadAll(dir_ / "data/files.txt"); }

    apptest::TempDir dir_;
    std::unique_ptr<nettest::LoopbackServer> server_;
    ash::HttpClient http_;
};

TEST_F(ManifestCheckTest, WritesTheManifestAndListsDownloads) {
    // Carriage returns and the blank last line are there because the local copy must equal the
    // served bytes, not a rebuilt form. a.bin matches on disk, so lua/b.bin is the one download.
    const std::string manifest = Line("a.bin", "aaa") + "\r\n" + Line("lua/b.bin", "bb") + "\r\n\r\n";
    Serve("files.txt", manifest);
    fs::create_directories(dir_ / "data");
    dir_.Write("data/a.bin", "aaa");
    ManifestCheckResult r = RunManifestCheck(Options());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(LocalManifest(), manifest) << "written unchanged";
    ASSERT_EQ(r.items.size(), 1u);
    // The base URL already ends in a slash here, and it must not be doubled.
    EXPECT_EQ(r.items[0].fileUri, server_->Url("/files/lua/b.bin?v=20260102030405"));
    EXPECT_EQ(r.items[0].totalByteSize, 2);
}

// An empty manifest is a valid one, not a failed fetch. The test makes no data folder, so the
// check has to create it before writing.
TEST_F(ManifestCheckTest, EmptyManifestSucceedsWithNothingToDownload) {
    Serve("files.txt", "");
    ManifestCheckResult r = RunManifestCheck(Options());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.items.empty());
    EXPECT_TRUE(fs::exists(dir_ / "data/files.txt"));
}

// Both failed requests and manifests with forbidden lines must stop the check before it writes, so
// the old local manifest survives each case.
TEST_F(ManifestCheckTest, FailuresLeaveTheDeviceUnchanged) {
    fs::create_directories(dir_ / "data");
    dir_.Write("data/files.txt", "old manifest");
    struct Case {
        const char* name;
        std::string served;  // "" = not served (404)
        std::string url;
        const char* error;
    } cases[] = {
        {"404", "", server_->Url("/files/"), "HTTP 404"},
        {"500", "", server_->Url("/status/500/"), "HTTP 500"},
        {"unreachable", "", nettest::UnreachableUrl() + "/", "files.txt"},
        {"dot-dot path", Line("../outside.bin", "x") + "\n", server_->Url("/files/"), "path leaves"},
        {"absolute path", Line("/tmp/outside.bin", "x") + "\n", server_->Url("/files/"), "path leaves"},
        {"backslash", Line("lua\\..\\..\\x", "x") + "\n", server_->Url("/files/"), "path leaves"},
        {"drive letter", Line("C:/x", "x") + "\n", server_->Url("/files/"), "path leaves"},
        {"short line", "a|b\n", server_->Url("/files/"), "fewer than three fields"},
    };
    for (const auto& c : cases) {
        // Otherwise the manifest of the previous case would still be served. In the first round
        // there is nothing to remove, which fs::remove answers with false instead of throwing.
        fs::remove(dir_ / "server/files.txt");
        if (!c.served.empty()) Serve("files.txt", c.served);
        ManifestCheckOptions o = Options();
        o.webUrl = c.url;
        ManifestCheckResult r = RunManifestCheck(o);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(LocalManifest(), "old manifest") << c.name;
    }
    // "../outside.bin" seen from the data folder would land here, directly in the temporary
    // folder.
    EXPECT_FALSE(fs::exists(dir_ / "outside.bin"));
    EXPECT_FALSE(fs::exists("/tmp/outside.bin"));
}

// Separates two kinds of failure. Changed text, another key pair or a signature one byte short
// make Verify return false; a key that cannot be used for the operation throws SignatureError,
// including a public key given to Sign.
TEST(ManifestSignatureTest, SignAndVerify) {
    UpdateSignature::KeyPair k = UpdateSignature::GenerateKeyPair();
    UpdateSignature::KeyPair other = UpdateSignature::GenerateKeyPair();
    const std::string sig = UpdateSignature::Sign("files", k.privateKeyPem);
    EXPECT_EQ(sig.size(), UpdateSignature::kSignatureSize);
    EXPECT_TRUE(UpdateSignature::Verify("files", sig, k.publicKeyPem));
    EXPECT_FALSE(UpdateSignature::Verify("filez", sig, k.publicKeyPem));
    EXPECT_FALSE(UpdateSignature::Verify("files", sig, other.publicKeyPem));
    EXPECT_FALSE(UpdateSignature::Verify("files", sig.substr(1), k.publicKeyPem));
    EXPECT_THROW(UpdateSignature::Verify("files", sig, "not a key"), UpdateSignature::SignatureError);
    EXPECT_THROW(UpdateSignature::Sign("files", k.publicKeyPem), UpdateSignature::SignatureError);
}

// Goes through a missing, a wrong and a matching signature with the same options. The manifest may
// reach the data folder in the last case alone.
TEST_F(ManifestCheckTest, WithAKeyTheManifestMustBeSigned) {
    UpdateSignature::KeyPair k = UpdateSignature::GenerateKeyPair();
    const std::string keyFile = dir_.Write("update.pub", k.publicKeyPem);
    const std::string manifest = Line("a.bin", "aaa") + "\n";
    Serve("files.txt", manifest);
    ManifestCheckOptions o = Options();
    o.publicKeyFile = keyFile;

    ManifestCheckResult r = RunManifestCheck(o);
    EXPECT_FALSE(r.ok) << "no signature";
    EXPECT_NE(r.error.find("files.txt.sig"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(dir_ / "data/files.txt"));

    // A genuine signature by the right key, but over the manifest plus one space, so the exact
    // bytes served are what counts.
    Serve("files.txt.sig", UpdateSignature::Sign(manifest + " ", k.privateKeyPem));
    r = RunManifestCheck(o);
    EXPECT_FALSE(r.ok) << "signature of other bytes";
    EXPECT_NE(r.error.find("does not match"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(dir_ / "data/files.txt"));

    Serve("files.txt.sig", UpdateSignature::Sign(manifest, k.privateKeyPem));
    r = RunManifestCheck(o);
    ASSERT_TRUE(r.ok) << r.error;
    // a.bin was not put into the data folder, so the accepted manifest lists it for download.
    EXPECT_EQ(r.items.size(), 1u);
    EXPECT_EQ(LocalManifest(), manifest);

    // The manifest and its signature are still valid at this point, so the unreadable key is the
    // one reason left to fail.
    o.publicKeyFile = dir_ / "missing.pub";
    r = RunManifestCheck(o);
    EXPECT_FALSE(r.ok) << "a configured key that cannot be read fails the check";
}

TEST_F(ManifestCheckTest, BackgroundCheckReportsThroughDone) {
    Serve("files.txt", Line("a.bin", "aaa") + "\n");
    // The check runs beside the test, so its result is read after done() has turned true.
    auto check = ManifestCheck::Start(Options());
    while (!check->done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(check->result().ok) << check->result().error;
    EXPECT_EQ(check->result().items.size(), 1u);
}

}  // namespace
