/*
 * Checks the dialog that asks the player about an update: how sizes are worded, which question
 * appears, and what confirming or cancelling leads to. The size wording is tested on its own; the
 * other tests build the dialog from its template and call Init, which finds the children and hides
 * them, before a show call sets the text and the actions. For resources a button runs its action
 * and destroys the dialog. For an application package, confirming starts a download on the
 * dialog's own object and cancelling asks to quit. The download test changes process-wide settings
 * and puts them back at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/app_const.h"
#include "support/temp_dir.h"
#include "engine/device/paths.h"
#include "panels_fixture.h"
#include "resources/update_game.h"
#include "resources/version_updater.h"

namespace paneltest {
namespace {

// Digits past the second decimal are cut, not rounded: 1048575 / 1024 is 1023.999 and gives
// 1023.99KB, not 1024KB. Trailing zeros go as well, so 1025 bytes, or 1.0009 KB, read 1KB.
TEST(UpdateGameSizeText, BytesKilobytesAndMegabytesCutToTwoDecimals) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0B"},           {1023, "1023B"},        {1024, "1KB"},           {1536, "1.5KB"},
        {1048575, "1023.99KB"}, {1048576, "1MB"},    {10485759, "9.99MB"},    {12845056, "12.25MB"},
        {1025, "1KB"},       {5000, "4.88KB"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(UpdateGame::SizeText(n), text) << n;
}

// The two counters show which action ran and how often. A test that taps a button may lose the
// object behind `dialog`, so it watches it through a Handle.
class UpdateGameTest : public PanelScene {
protected:
    void SetUp() override {
        dialog = Builtin("ConstUI/Tools_Update", "Tools_Update");
        ASSERT_NE(dialog, nullptr);
        game = dialog->GetComponent<UpdateGame>();
        ASSERT_NE(game, nullptr);
        game->Init();
    }
    std::string Shown() const { return game->Text.Get()->text; }
    // Not the opposite of Hidden: a dialog with only some of its parts on fails both. The input
    // catcher is left out here and checked separately where it matters.
    bool Visible() const {
        return Active(game->Btn_Confirm.Get()->sceneObject()) && Active(game->Btn_quxiao.Get()->sceneObject()) &&
               Active(game->Text.Get()->sceneObject()) && Active(game->bg.Get());
    }
    // Besides the parts being off, the input catcher must be off too, or an invisible dialog would
    // go on swallowing touches.
    bool Hidden() const {
        return !game->Btn_Confirm.Get()->sceneObject()->activeSelf() && !game->Btn_quxiao.Get()->sceneObject()->activeSelf() &&
               !game->Text.Get()->sceneObject()->activeSelf() && !game->bg.Get()->activeSelf() &&
               !game->rayCastTrigger.Get()->raycastTarget;
    }

    ash::SceneObject* dialog = nullptr;
    UpdateGame* game = nullptr;
    int confirmed = 0, cancelled = 0;
};

TEST_F(UpdateGameTest, InitFindsTheChildrenAndHides) {
    EXPECT_NE(game->Btn_Confirm.Get(), nullptr);
    EXPECT_NE(game->Btn_quxiao.Get(), nullptr);
    EXPECT_NE(game->Text.Get(), nullptr);
    EXPECT_NE(game->bg.Get(), nullptr);
    ASSERT_NE(game->rayCastTrigger.Get(), nullptr);
    // The catcher sits on the dialog object and not on a child, so switching the children off does
    // not disable it; Hide has to clear raycastTarget itself.
    EXPECT_EQ(game->rayCastTrigger.Get()->sceneObject(), dialog);
    EXPECT_TRUE(Hidden());
    EXPECT_FALSE(game->isUpdateApk);
}

// One row of the text table: `show` makes the call on a freshly initialised dialog, and `what`
// names the row when a check fails.
struct TextCase {
    const char* what;
    std::function<void(UpdateGame&)> show;
    const char* text;
};

class UpdateGameTexts : public UpdateGameTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(UpdateGameTexts, ShowsTheQuestionAndCatchesInput) {
    // A known text beforehand makes the unknown-type row meaningful: the dialog still opens, but
    // its label must stay as it was.
    game->Text.Get()->text = "before";
    GetParam().show(*game);
    EXPECT_EQ(Shown(), GetParam().text) << GetParam().what;
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(game->rayCastTrigger.Get()->raycastTarget);
}

// Sizes of 0 and below share the wording without a number, and of the retry questions only type 2
// mentions the size. The last lambda names the cases by index, because test names allow no spaces
// such as those in `what`.
INSTANTIATE_TEST_SUITE_P(
    Texts, UpdateGameTexts,
    ::testing::Values(
        TextCase{"resource update of size 0", [](UpdateGame& g) { g.Show(0, {}, {}); }, "检测有可更新的资源，是否重启应用？"},
        TextCase{"negative size", [](UpdateGame& g) { g.Show(-5, {}, {}); }, "检测有可更新的资源，是否重启应用？"},
        TextCase{"resource update with a size", [](UpdateGame& g) { g.Show(1536, {}, {}); }, "是否更新1.5KB大小的内容？"},
        TextCase{"network unavailable", [](UpdateGame& g) { g.ShowComfirmDowan(1, 0, {}, {}); }, "当前网络不可用,请检查网络后重试下载"},
        TextCase{"unstable with content left", [](UpdateGame& g) { g.ShowComfirmDowan(2, 10485759, {}, {}); },
                 "网络连接不稳定，还有9.99MB的内容未下载，是否重试下载"},
        TextCase{"unstable", [](UpdateGame& g) { g.ShowComfirmDowan(3, 99, {}, {}); }, "网络连接不稳定,请重试下载"},
        TextCase{"unknown type keeps the text", [](UpdateGame& g) { g.ShowComfirmDowan(7, 99, {}, {}); }, "before"},
        TextCase{"package on Wi-Fi", [](UpdateGame& g) { g.ShowUpdateApk("35.2", "game.apk"); }, "检测到新的版本，是否更新应用？"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(UpdateGameTest, PackageQuestionOffWifiNamesTheVersionFilesSizeUnchanged) {
    // The other wording depends on the network, so the simulated device is moved to mobile data
    // before the question is built.
    device.Get().NullInfo()->SetInternetReachability(ash::NetworkReachability::ReachableViaCarrierDataNetwork);
    // The first argument goes into the sentence as it stands, keeping the final zero of "35.20";
    // it does not pass through SizeText. The package name is stored for the later confirmation.
    game->ShowUpdateApk("35.20", "game.apk");
    EXPECT_EQ(Shown(), "检测到新的版本，是否更新应用？（注意：当前不在wifi网络中，下载更新将消耗35.20M流量）");
    EXPECT_TRUE(game->isUpdateApk);
    EXPECT_EQ(game->mUpdateApkName, "game.apk");
}

TEST_F(UpdateGameTest, ConfirmTapCallsBackOnceAndDestroysTheDialog) {
    game->Show(2048, [this] { ++confirmed; }, [this] { ++cancelled; });
    Frames(1);
    // The tap destroys the dialog and `dialog` must not be used afterwards; the Handle can still
    // be asked whether the object is gone.
    ash::Handle<ash::SceneObject> h(dialog);
    TapObject(game->Btn_Confirm.Get()->sceneObject());
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(h.IsGone());
}

TEST_F(UpdateGameTest, CancelTapCallsTheCancelActionAndDestroysTheDialog) {
    game->ShowComfirmDowan(2, 4096, [this] { ++confirmed; }, [this] { ++cancelled; });
    Frames(1);
    ash::Handle<ash::SceneObject> h(dialog);
    TapObject(game->Btn_quxiao.Get()->sceneObject());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, 0);
    // Cancelling a retry only runs its action. Quitting belongs to package mode, covered further
    // down.
    EXPECT_FALSE(world.quitRequested());
    EXPECT_TRUE(h.IsGone());
}

TEST_F(UpdateGameTest, HiddenDialogTakesNoTaps) {
    game->Show(0, [this] { ++confirmed; }, [this] { ++cancelled; });
    game->Hide();
    Frames(1);
    // Touches the place where the button would be, since the button itself is switched off.
    Tap(CentreOf(game->Btn_Confirm.Get()->sceneObject()));
    EXPECT_EQ(confirmed, 0);
}

TEST_F(UpdateGameTest, CancelInPackageModeQuitsEvenWithNothingDownloaded) {
    game->ShowUpdateApk("12", "game.apk");
    // The cancel path is called directly. In package mode it asks the world to quit and leaves the
    // dialog standing.
    game->CloseQuit();
    EXPECT_TRUE(world.quitRequested());
    EXPECT_FALSE(dialog->isDestroying());
}

// The updater is added to the dialog object, so in this mode confirming may only hide the dialog:
// destroying it would take the download along.
TEST_F(UpdateGameTest, ConfirmInPackageModeStartsTheDownloadAndKeepsTheDialog) {
    apptest::TempDir dir;
    // These settings outlive the test, so their values are kept here and restored at the end.
    const std::string savedPath = ash::Paths::persistentDataPath;
    const std::string savedAddress = Ashframe::AppConst::UpdateApkAddres;
    ash::Paths::persistentDataPath = dir.path();
    Ashframe::AppConst::UpdateApkAddres = "http://127.0.0.1:1/apk/";  // nobody listens: the download fails
    int shownLoading = 0;
    // Captures a local by reference, so the hook has to be cleared before this test returns.
    VersionUpdater::ShowLoading = [&] { ++shownLoading; };

    game->ShowUpdateApk("12", "game.apk");
    game->CloseGame();
    auto* updater = dialog->GetComponent<VersionUpdater>();
    ASSERT_NE(updater, nullptr);
    // The address and the package name are simply joined, which is why the address ends in a
    // slash.
    EXPECT_EQ(updater->url, "http://127.0.0.1:1/apk/game.apk");
    EXPECT_EQ(updater->installPath, dir.path());
    EXPECT_EQ(updater->apkName, "game.apk");
    EXPECT_TRUE(Hidden());
    Frames(2);
    EXPECT_FALSE(dialog->isDestroying());
    EXPECT_EQ(shownLoading, 1);

    // The dialog goes first and a frame passes, so the updater is gone before its hook and paths
    // are reset.
    ash::Destroy(dialog);
    Frames(1);
    VersionUpdater::ShowLoading = nullptr;
    ash::Paths::persistentDataPath = savedPath;
    Ashframe::AppConst::UpdateApkAddres = savedAddress;
}

// Confirmation waits for the next frame, so the code that called Show can finish first. It runs
// once and logs a single line; three further frames add nothing.
TEST_F(UpdateGameTest, UnattendedDialogConfirmsItselfOnTheNextFrameAndSaysSo) {
    Ashframe::SetAutoConfirmDialogs(true);
    ash::LogCapture log;
    game->Show(0, [this] { ++confirmed; }, [this] { ++cancelled; });
    EXPECT_EQ(confirmed, 0) << "not in the frame it was shown";
    Frames(1);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);
    int lines = 0;
    for (const auto& l : log.Lines()) lines += l.text.find("auto-confirm") != std::string::npos;
    EXPECT_EQ(lines, 1);
    Frames(3);
    EXPECT_EQ(confirmed, 1);
}

// SetUp has already called Init, so this is the second time. If listeners piled up, one press
// would count 2.
TEST_F(UpdateGameTest, ReinitKeepsOneListenerPerButton) {
    game->Init();
    game->Show(0, [this] { ++confirmed; }, {});
    game->Btn_Confirm.Get()->Press();
    EXPECT_EQ(confirmed, 1);
}

}  // namespace
}  // namespace paneltest
