// The package downloader, the installer call through the activity bridge, and the first-start
// extraction with its stored flag.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/step_until.h"
#include "base/app_const.h"
#include "support/temp_dir.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "engine/net/loopback_server.h"
#include "resources/android_helper.h"
#include "resources/update_extract.h"
#include "resources/version_updater.h"

namespace {

namespace fs = std::filesystem;
using namespace Ashframe;

// Fixture that puts a 300,000-byte package on a loopback server and attaches a VersionUpdater to
// an object in its own world. Tests start a download, step the world until Ended() sees a final
// state, then check the recorded states, the file on disk and the calls the activity bridge
// recorded.
class PackageUpdateTest : public ::testing::Test {
protected:
    // The order matters: ResetStatics runs before the server address is stored in UpdateApkAddres,
    // and the server folder exists before the package is written into it and served. The
    // persistent folder is created here because a download into a missing folder fails, as
    // FailuresNeverInstall shows.
    void SetUp() override {
        AppConst::ResetStatics();
        fs::create_directories(dir_ / "server");
        fs::create_directories(ash::Paths::persistentDataPath);
        apk_ = std::string(300000, 'p');
        dir_.Write("server/game.apk", apk_);
        server_ = std::make_unique<nettest::LoopbackServer>(dir_ / "server");
        AppConst::UpdateApkAddres = server_->Url("/files/");
        updater_ = ash::SceneObject::Create("Tools_Update")->AddComponent<VersionUpdater>();
        updater_->progressCallback = [this](int64_t, int64_t, float, DownloadState s) { states_.push_back(s); };
    }
    // The static loading callbacks may capture a test's locals by reference, as the install test
    // does, so they are dropped before a later test could call them with dead references.
    void TearDown() override {
        AppConst::ResetStatics();
        VersionUpdater::ShowLoading = nullptr;
        VersionUpdater::SetLoadingProgress = nullptr;
    }
    bool StepUntil(const std::function<bool()>& done) { return ashtest::StepUntil(world_, done); }
    // The empty check comes first because back() on an empty vector is undefined, and no state has
    // arrived right after a start.
    bool Ended() const {
        return !states_.empty() && (states_.back() == DownloadState::FINISHED || states_.back() == DownloadState::FAILED);
    }
    const std::vector<ash::NullActivityBridge::RecordedCall>& Calls() {
        return ash::Device::Current().NullActivity()->Calls();
    }

    ash::ScopedDevice device_;
    apptest::TempDir dir_;
    apptest::ScopedPaths paths_{dir_};
    std::string apk_;
    std::unique_ptr<nettest::LoopbackServer> server_;
    ash::World world_;
    VersionUpdater* updater_ = nullptr;
    std::vector<DownloadState> states_;
};

TEST_F(PackageUpdateTest, DownloadsThenInstallsThroughTheActivity) {
    bool shown = false;
    // Starts below zero so that the later check for at least 0 also proves SetLoadingProgress was
    // called.
    float lastProgress = -1;
    VersionUpdater::ShowLoading = [&] { shown = true; };
    VersionUpdater::SetLoadingProgress = [&](const std::string& key, float v) {
        EXPECT_EQ(key, "downLoadingRs");
        lastProgress = v;
    };
    updater_->BeginPackageDownload("game.apk");
    ASSERT_TRUE(StepUntil([&] { return Ended(); }));
    EXPECT_TRUE(shown);
    EXPECT_GE(lastProgress, 0.0f);
    EXPECT_EQ(states_.back(), DownloadState::FINISHED);
    EXPECT_EQ(updater_->downState(), DownloadState::FINISHED);
    // Bytes received and expected length must both come to 300,000, so a short transfer reported
    // as finished would be caught here.
    EXPECT_EQ(updater_->curr(), static_cast<int64_t>(apk_.size()));
    EXPECT_EQ(updater_->length(), static_cast<int64_t>(apk_.size()));
    const std::string folder = ash::Paths::persistentDataPath;
    EXPECT_EQ(apptest::ReadAll(folder + "/game.apk"), apk_);
    ASSERT_EQ(Calls().size(), 1u);
    const auto& call = Calls()[0];
    EXPECT_EQ(call.className, AndroidHelper::kActivityClass);
    EXPECT_EQ(call.method, "InstallApk");
    // The folder goes over without a trailing slash and the file name as a separate argument,
    // after a leading activity object.
    EXPECT_EQ(call.args, (std::vector<ash::ActivityArg>{ash::ActivityObject{}, folder, std::string("game.apk")}));
}

// One updater runs every case in turn. The expected prefix tells the phase that failed: creating
// the target file, getting the response, or reading the body. No phase may leave x.apk behind in
// the persistent folder or reach the installer.
TEST_F(PackageUpdateTest, FailuresNeverInstall) {
    struct Case {
        const char* name;
        std::string url;
        const char* error;
    } cases[] = {
        {"404", server_->Url("/files/missing.apk"), "ResponseCallback exception!\nMessage:HTTP 404"},
        {"500", server_->Url("/status/500"), "ResponseCallback exception!\nMessage:HTTP 500"},
        {"dropped mid-body", server_->Url("/drop/100000"), "ReadCallBack exception!Message:"},
        {"unreachable", nettest::UnreachableUrl(), "ResponseCallback exception!"},
    };
    for (const auto& c : cases) {
        ash::LogCapture log;
        // Without this, Ended() would still see the previous case's FAILED and the wait would
        // return before the new download had run.
        states_.clear();
        updater_->DownloadApkAsync(c.url, ash::Paths::persistentDataPath, "x.apk");
        ASSERT_TRUE(StepUntil([&] { return Ended(); })) << c.name;
        EXPECT_EQ(states_.back(), DownloadState::FAILED) << c.name;
        // rfind with start position 0 can match only at the beginning, so a result of 0 means the
        // message starts with the expected text; whatever follows it may vary.
        EXPECT_EQ(updater_->errorMsg.rfind(c.error, 0), 0u) << c.name << ": " << updater_->errorMsg;
        EXPECT_TRUE(log.Contains(updater_->errorMsg)) << c.name;
        EXPECT_FALSE(fs::exists(ash::Paths::persistentDataPath + "/x.apk")) << c.name;
    }
    // A folder that cannot hold the file fails at once.
    states_.clear();
    // The package itself is available on the server, so only the missing local folder can make
    // this download fail.
    updater_->DownloadApkAsync(server_->Url("/files/game.apk"), dir_ / "no/such/folder", "x.apk");
    ASSERT_TRUE(StepUntil([&] { return Ended(); }));
    EXPECT_EQ(updater_->errorMsg.rfind("Begin Create Exception!Message:", 0), 0u) << updater_->errorMsg;
    EXPECT_TRUE(Calls().empty());
}

// Names with a parent step, a subfolder, an absolute path or no characters are refused before any
// download starts, so the progress callback stays silent instead of reporting FAILED.
TEST_F(PackageUpdateTest, PackageNameMustBeAPlainFileName) {
    ash::LogCapture log;
    dir_.Write("server/evil.apk", "x");
    for (const char* name : {"../evil.apk", "sub/evil.apk", "/tmp/evil.apk", ""}) {
        updater_->BeginPackageDownload(name);
        // A refused name gives no final state to wait for, so a fixed 30 steps give a wrongly
        // started download time to report something.
        for (int i = 0; i < 30; ++i) world_.Step();
        EXPECT_TRUE(states_.empty()) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "evil.apk"));
    EXPECT_TRUE(log.Contains("not a plain file name"));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PackageUpdateTest, InstallerCall) {
    // A failing installer raises the platform's error; without an activity nothing is called.
    ash::NullActivityBridge* bridge = ash::Device::Current().NullActivity();
    bridge->SetFailure("InstallApk", "no permission");
    EXPECT_THROW(AndroidHelper::UpdateApk("/p", "a.apk"), std::runtime_error);
    // Drops anything the throwing call recorded, so the empty check at the end speaks only for the
    // call made without an activity. The installer failure is not explicitly lifted, so that call
    // must return before it gets as far as the bridge's InstallApk.
    bridge->ClearCalls();
    bridge->SetHasActivity(false);
    EXPECT_NO_THROW(AndroidHelper::UpdateApk("/p", "a.apk"));
    EXPECT_TRUE(bridge->Calls().empty());
}

// Fixture for the first-start copy from a content folder to a data folder, both under one
// temporary directory. Neither folder is created here; each test builds the layout it needs.
class ExtractionTest : public ::testing::Test {
protected:
    std::string Data() const { return dir_ / "data/"; }
    std::string Content() const { return dir_ / "content/"; }
    ash::ScopedDevice device_;
    apptest::TempDir dir_;
};

// Extraction is skipped only when the folder, files.txt and a stored "true" are all present.
// DecideExtraction also changes state: with files.txt there but the flag missing or "false", the
// old folder is wiped, while a lost files.txt under a "true" flag keeps the folder and turns the
// flag to "false".
TEST_F(ExtractionTest, Decision) {
    struct Case {
        const char* name;
        bool folder, manifest;
        const char* flag;  // nullptr: absent
        bool extract;
        bool folderKept;
        const char* flagAfter;
    } cases[] = {
        {"fresh install", false, false, nullptr, true, false, "false"},
        {"all present", true, true, "true", false, true, "true"},
        {"flag missing", true, true, nullptr, true, false, ""},
        {"flag false", true, true, "false", true, false, "false"},
        {"manifest lost", true, false, "true", true, true, "false"},
    };
    for (const auto& c : cases) {
        // DecideExtraction can delete the folder and rewrite the flag, so both are cleared before
        // each row or one row's outcome would feed the next.
        fs::remove_all(Data());
        ash::Device::Current().Prefs().DeleteAll();
        if (c.folder) {
            fs::create_directories(Data());
            dir_.Write("data/keep.bin", "k");
        }
        if (c.manifest) dir_.Write("data/files.txt", "");
        if (c.flag) Util::SetValue(kExtractFlagKey, c.flag);
        EXPECT_EQ(DecideExtraction(Data(), Content()), c.extract) << c.name;
        // keep.bin is written only in rows that have a folder, so the fresh install row expects it
        // absent whatever folderKept says.
        EXPECT_EQ(fs::exists(dir_ / "data/keep.bin"), c.folder && c.folderKept) << c.name;
        EXPECT_EQ(Util::GetValue(kExtractFlagKey), c.flagAfter) << c.name;
    }
}

TEST_F(ExtractionTest, TheCopierCopiesEachFileOnceAndReportsMissingOnes) {
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
        // Sizes run from 1 to 39,001 bytes and the fill letter changes with i, so a truncated or
        // swapped file shows up. For i = 3 this writes d0/f3 with 3,001 bytes of 'd'.
        dir_.Write("content/" + rel, std::string(static_cast<size_t>(i) * 1000 + 1, static_cast<char>('a' + i % 26)));
        files.push_back(rel);
    }
    // The missing file lands at index 5, between good ones, and the escaping path comes last at
    // index 41. Files after the missing one must still be copied.
    files.insert(files.begin() + 5, "missing.bin");
    files.push_back("../escape");
    {
        ExtractionCopier copier(Content(), Data(), files, 3);
        ASSERT_EQ(copier.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            std::string err;
            // Wait takes an index into the list and answers for that one file, with the reason in
            // err when it fails.
            const bool ok = copier.Wait(i, &err);
            if (files[i] == "missing.bin") {
                EXPECT_FALSE(ok);
                EXPECT_NE(err.find("cannot copy"), std::string::npos) << err;
            } else if (files[i] == "../escape") {
                EXPECT_FALSE(ok);
                EXPECT_NE(err.find("path leaves"), std::string::npos) << err;
            } else {
                EXPECT_TRUE(ok) << files[i] << ": " << err;
                // In place once reported.
                EXPECT_EQ(apptest::ReadAll(dir_ / ("data/" + files[i])), apptest::ReadAll(dir_ / ("content/" + files[i])));
            }
        }
        EXPECT_TRUE(copier.Wait(0));  // asking again gives the same answer
    }
    EXPECT_FALSE(fs::exists(dir_ / "escape"));

    // Destroyed early, it stops and joins without copying the rest.
    fs::remove_all(Data());
    { ExtractionCopier early(Content(), Data(), files, 1); }
}

TEST_F(ExtractionTest, CopiesEveryListedFileThenSetsTheFlag) {
    fs::create_directories(dir_ / "content/lua");
    dir_.Write("content/lua/a.cask3d", "A");
    dir_.Write("content/StreamingAssets", "S");
    // Only the text before the first '|' is the path. Windows line ends and the blank last line
    // must not turn into files to copy.
    dir_.Write("content/files.txt", "lua/a.cask3d|x|1\r\nStreamingAssets|y|1\r\n\r\n");
    std::string err;
    ASSERT_TRUE(ExtractAll(Content(), Data(), &err)) << err;
    EXPECT_EQ(apptest::ReadAll(dir_ / "data/lua/a.cask3d"), "A");
    EXPECT_EQ(apptest::ReadAll(dir_ / "data/StreamingAssets"), "S");
    // The manifest does not list itself, yet it must arrive too, since DecideExtraction asks for
    // another extraction when it is absent.
    EXPECT_TRUE(fs::exists(dir_ / "data/files.txt"));
    EXPECT_EQ(Util::GetValue(kExtractFlagKey), "true");

    // The successful run left the flag at "true"; clearing it lets the last flag check show that a
    // failed run does not set it.
    ash::Device::Current().Prefs().DeleteAll();
    dir_.Write("content/files.txt", "lua/a.cask3d|x|1\n../escape|y|1\n");
    // With data/sub/ as the target, the second entry would resolve to data/escape, which is the
    // path checked below.
    EXPECT_FALSE(ExtractAll(Content(), dir_ / "data/sub/", &err));
    EXPECT_NE(err.find("path leaves"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "data/escape"));
    EXPECT_EQ(Util::GetValue(kExtractFlagKey), "");
    EXPECT_FALSE(ExtractFile(Content(), Data(), "../files.txt", &err));
}

}  // namespace
