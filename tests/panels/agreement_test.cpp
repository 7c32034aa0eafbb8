/*
 * Drives the user-agreement panel, loaded from its built-in template, and checks what it shows,
 * what it stores and which permissions it requests. SetUp registers a callback that counts
 * completions and runs one frame, so the rows and buttons are laid out before a test touches them.
 * Tests act through taps, a button's Press or direct calls on the component, then read the named
 * row objects, the stored kHasEnter value and the null device's request list. The last fixture
 * skips that setup because it switches on automatic confirmation before the panel is loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/hyperlink_text.h"
#include "panels/uer_agreement.h"
#include "panels_fixture.h"

namespace paneltest {
namespace {

constexpr const char* kMic = "android.permission.RECORD_AUDIO";

class AgreementTest : public PanelScene {
protected:
    void SetUp() override {
        panel = Builtin("ConstUI/UserAgreement", "ApplyPermisson");
        ASSERT_NE(panel, nullptr);
        agreement = panel->GetComponent<UerAgreement>();
        ASSERT_NE(agreement, nullptr);
        agreement->SetAgreementBtnEvent([this] { ++completed; });
        Frames(1);  // first frame: rows, markers and buttons
    }
    ash::SceneObject* Named(const std::string& n) const { return agreement->Named(n); }
    bool Shown(const std::string& n) const { return Active(Named(n)); }
    // The stored value is an empty string until the agreement completes and "true" afterwards, so
    // it tells a real completion from a mere change of display.
    std::string HasEnter() const { return Ashframe::Util::GetValue(UerAgreement::kHasEnter); }
    ash::NullDeviceInfo* Info() { return device.Get().NullInfo(); }

    ash::SceneObject* panel = nullptr;
    UerAgreement* agreement = nullptr;
    int completed = 0;
};

TEST_F(AgreementTest, FirstFrameShowsFourOptionalUnchosenRowsAndTheAgreeButton) {
    ASSERT_EQ(agreement->dic.size(), 4u);
    const char* perms[] = {"android.permission.READ_PHONE_STATE", "android.permission.WRITE_EXTERNAL_STORAGE",
                           "android.permission.ACCESS_COARSE_LOCATION", kMic};
    // Row keys run from 1, while the perms array and the sibling indexes run from 0: row 4 is the
    // microphone, at perms[3] and sibling index 3.
    for (int k = 1; k <= 4; ++k) {
        const auto& info = agreement->dic.at(k);
        EXPECT_EQ(info.dex, k);
        EXPECT_EQ(info.permissionString, perms[k - 1]);
        EXPECT_TRUE(info.isActiveInspector);
        EXPECT_FALSE(info.select);
        EXPECT_FALSE(info.isMust);
        const std::string n = std::to_string(k);
        EXPECT_TRUE(Shown("@AgreementItem" + n));
        EXPECT_EQ(Named("@AgreementItem" + n)->GetSiblingIndex(), k - 1);
        // The Must/Nomust pair follows isMust, while BGmust/BGnomust follows select, despite the
        // similar names. Choosing row 2 shows BGmust2; making row 3 required shows Must3.
        EXPECT_FALSE(Shown("@AgreementItemMust" + n));
        EXPECT_TRUE(Shown("@AgreementItemNomust" + n));
        EXPECT_FALSE(Shown("@AgreementItemBGmust" + n));
        EXPECT_TRUE(Shown("@AgreementItemBGnomust" + n));
    }
    EXPECT_TRUE(agreement->needMust.empty());
    EXPECT_TRUE(Shown("@AgreementBtn"));
    EXPECT_FALSE(Shown("@AgreementBtnGray"));
    EXPECT_FALSE(Active(agreement->agreedisBtnImageGou.Get()));
    EXPECT_FALSE(Active(agreement->agreeGouTip.Get()));
}

TEST_F(AgreementTest, AgreeWithoutTheTickShowsTheHintForTwoSecondsOnly) {
    TapObject(agreement->agreeBtn.Get()->sceneObject());
    EXPECT_TRUE(Active(agreement->agreeGouTip.Get()));
    // The two waits bracket the limit without relying on an exact frame: at 1.8 s the hint is
    // still up, and at 1.8 + 0.4 = 2.2 s it is gone.
    Seconds(1.8);
    EXPECT_TRUE(Active(agreement->agreeGouTip.Get()));
    Seconds(0.4);
    EXPECT_FALSE(Active(agreement->agreeGouTip.Get()));
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(HasEnter(), "");
}

TEST_F(AgreementTest, TickThenAgreeWithNoRowsCompletesInTheSameFrame) {
    TapObject(agreement->agreeGouBtn.Get()->sceneObject());
    EXPECT_TRUE(agreement->isAgreeGou);
    EXPECT_TRUE(Active(agreement->agreedisBtnImageGou.Get()));
    // No Frames call stands between this press and the checks, so the callback and the stored flag
    // must both happen inside the press. With no row chosen there is no permission to wait for.
    agreement->agreeBtn.Get()->Press();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(HasEnter(), "true");
    EXPECT_TRUE(Info()->PermissionRequests().empty());
}

TEST_F(AgreementTest, TickTogglesBackOff) {
    agreement->agreeGouBtn.Get()->Press();
    agreement->agreeGouBtn.Get()->Press();
    EXPECT_FALSE(agreement->isAgreeGou);
    EXPECT_FALSE(Active(agreement->agreedisBtnImageGou.Get()));
}

TEST_F(AgreementTest, RowButtonsToggleTheChoiceDisplay) {
    TapObject(agreement->agreeBtn2.Get()->sceneObject());
    EXPECT_TRUE(agreement->dic.at(2).select);
    EXPECT_TRUE(Shown("@AgreementItemBGmust2"));
    EXPECT_FALSE(Shown("@AgreementItemBGnomust2"));
    // Row 1 is checked to show that the tap changed only its own row.
    EXPECT_FALSE(Shown("@AgreementItemBGmust1"));
    agreement->agreeBtn2.Get()->Press();
    EXPECT_FALSE(agreement->dic.at(2).select);
    EXPECT_FALSE(Shown("@AgreementItemBGmust2"));
}

TEST_F(AgreementTest, RequiredRowUnchosenGreysTheAgreeButton) {
    agreement->dic.at(3).isMust = true;
    // isMust was written straight into the row data, so these two calls bring the row markers and
    // the agree button into line with it.
    agreement->RefreshRows();
    agreement->RefreshChoices();
    EXPECT_TRUE(Shown("@AgreementItemMust3"));
    EXPECT_FALSE(Shown("@AgreementItemNomust3"));
    EXPECT_FALSE(Shown("@AgreementBtn"));
    EXPECT_TRUE(Shown("@AgreementBtnGray"));
    agreement->agreegrayBtn.Get()->Press();
    EXPECT_EQ(completed, 0) << "the grey button does nothing";
    // Row 3 is the only required row, so choosing it brings the agree button back. No refresh is
    // called here: ToggleRow updates the display itself.
    agreement->ToggleRow(3);
    EXPECT_TRUE(Shown("@AgreementBtn"));
    EXPECT_FALSE(Shown("@AgreementBtnGray"));
}

TEST_F(AgreementTest, RefusedPermissionWaitsAndAGrantLaterCompletesOnTheNextFrame) {
    Info()->SetPermissionDenied(kMic, true);
    agreement->ToggleRow(4);
    // The tick has to come before OnAgree, which without it only shows the hint and asks for
    // nothing.
    agreement->OnTick();
    agreement->OnAgree();
    EXPECT_EQ(Info()->PermissionRequests(), std::vector<std::string>{kMic});
    // Waiting many frames shows that the panel neither completes on a refusal nor repeats the
    // request.
    Frames(30);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(HasEnter(), "");
    EXPECT_EQ(Info()->PermissionRequests().size(), 1u) << "asked once only";
    // The player grants it in the system settings.
    Info()->SetPermissionDenied(kMic, false);
    // The test makes this request itself, in place of a grant given outside the panel. The panel
    // has to notice it on the next frame without another press.
    Info()->RequestPermission(kMic);
    Frames(1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(HasEnter(), "true");
}

TEST_F(AgreementTest, ChosenPermissionsAreAskedInRowOrder) {
    // Row 4 is chosen before row 1 on purpose: the requests must still come out as row 1, then row
    // 4, so the order of choosing has no influence.
    agreement->ToggleRow(4);
    agreement->ToggleRow(1);
    agreement->isAgreeGou = true;
    agreement->OnAgree();
    Frames(3);
    EXPECT_EQ(Info()->PermissionRequests(), (std::vector<std::string>{"android.permission.READ_PHONE_STATE", kMic}));
    EXPECT_EQ(completed, 1);
}

TEST_F(AgreementTest, DisagreeQuitsTheApplication) {
    agreement->agreedisBtn.Get()->Press();
    // The quit is only recorded by the test world, so the process goes on and the test can check
    // that disagreeing did not also count as completion.
    EXPECT_TRUE(world.quitRequested());
    EXPECT_EQ(completed, 0);
}

TEST_F(AgreementTest, SetActiveGameObjectShowsAndHidesThePanel) {
    agreement->SetActiveGameObject(false);
    EXPECT_FALSE(panel->activeSelf());
    agreement->SetActiveGameObject(true);
    EXPECT_TRUE(panel->activeSelf());
}

TEST_F(AgreementTest, SetAgreementContentRebuildsTheLinkedText) {
    auto* text = Named("@AgreeContentText")->GetComponent<HyperlinkText>();
    ASSERT_NE(text, nullptr);
    Frames(1);
    text->text = "see <a href=https://x.test/a>terms</a>";
    // The argument does not reach the output: the result is built from the text assigned just
    // above, with the link tag turned into a colour tag.
    agreement->SetAgreementContent("ignored");
    Frames(1);
    EXPECT_EQ(text->m_OutputText, "see <color=#31848C>terms</color>");
}

class UnattendedAgreementTest : public PanelScene {};

TEST_F(UnattendedAgreementTest, AgreesByItselfOnItsFirstFrameAndSaysSo) {
    Ashframe::SetAutoConfirmDialogs(true);
    ash::LogCapture log;
    auto* agreement = Builtin("ConstUI/UserAgreement", "ApplyPermisson")->GetComponent<UerAgreement>();
    int completed = 0;
    agreement->SetAgreementBtnEvent([&] { ++completed; });
    // Loading alone must not confirm. The callback is registered after the panel exists and is
    // still called, because the confirmation waits for the first frame.
    EXPECT_EQ(completed, 0);
    Frames(1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Ashframe::Util::GetValue(UerAgreement::kHasEnter), "true");
    int lines = 0;
    // Each matching line adds 1, so the check below fails both when the notice is absent and when
    // it is repeated.
    for (const auto& l : log.Lines()) lines += l.text.find("auto-confirm") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace paneltest
