// The notification records from scripts, and the helper's operations that do nothing.

#include <gtest/gtest.h>

#include "platform/notification_helper.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using Ashframe::AndroidNotificationParam;

class NotificationTest : public PlatformScene {};

TEST_F(NotificationTest, AndroidRecordsTakeTheirDefaultsAndConstructorValues) {
    // The clock is read on both sides of the script, since the exact moment of construction is
    // unknown. The third argument is a delay in seconds, so 60 must land between before + 60000
    // and after + 60000 milliseconds.
    const int64_t before = AndroidNotificationParam::NowMs();
    Run("p = AndroidNotificationParam.New('T', 'X', 60)");
    const int64_t after = AndroidNotificationParam::NowMs();
    auto p = Eval<std::shared_ptr<AndroidNotificationParam>>("p");
    EXPECT_EQ(p->Title, "T");
    EXPECT_EQ(p->Text, "X");
    EXPECT_GE(p->FireTime, before + 60000);
    EXPECT_LE(p->FireTime, after + 60000);
    // The three-argument form leaves these at -1, meaning not set, rather than 0.
    EXPECT_EQ(p->RepeatInterval, -1);
    EXPECT_EQ(p->Number, -1);
    EXPECT_EQ(p->CustomTimestamp, -1);
    EXPECT_FALSE(p->ShouldAutoCancel || p->UsesStopwatch || p->ShowTimestamp || p->GroupSummary);
    EXPECT_EQ(p->Style, 0);
    EXPECT_EQ(p->Color.a, 0.0f);

    Run("q = AndroidNotificationParam.New('T', 'X', 1, true, true, false, 'large', 'small')");
    auto q = Eval<std::shared_ptr<AndroidNotificationParam>>("q");
    // Of the flags true, true, false the stopwatch is the one that stays off, so a binding that
    // mixed it up with either of the others would fail here.
    EXPECT_TRUE(q->ShouldAutoCancel && q->ShowTimestamp && !q->UsesStopwatch);
    EXPECT_EQ(q->LargeIcon, "large");
    EXPECT_EQ(q->SmallIcon, "small");

    // Both records use the 19-argument form. The fifth argument is the repeat interval (0 against
    // 2500) and the eighteenth the custom timestamp (1500 against 0), so each is tried with a real
    // value and with 0, which becomes -1. The nil title shows that a string may be left out and
    // then assigned from the script.
    Run(R"(
        full = AndroidNotificationParam.New(nil, 'X', 0, nil, 0, '', 2, CaskEngine.Color(1, 0, 0, 1), 5, true, false,
                                            'g', true, 1, 'k', 'data', true, 1500, true)
        full.Title = "set"
        timed = AndroidNotificationParam.New('T', 'X', 0, 's', 2500, 'l', 0, CaskEngine.Color(0, 0, 0, 0), 0, false, false,
                                             '', false, 0, '', '', false, 0, false)
    )");
    auto full = Eval<std::shared_ptr<AndroidNotificationParam>>("full");
    EXPECT_EQ(full->Title, "set");
    EXPECT_EQ(full->RepeatInterval, -1) << "an interval of 0 means no repetition";
    EXPECT_EQ(full->CustomTimestamp, 1500);
    EXPECT_EQ(full->Number, 5);
    EXPECT_EQ(full->Group, "g");
    EXPECT_EQ(full->IntentData, "data");
    EXPECT_EQ(full->Color.r, 1.0f);
    auto timed = Eval<std::shared_ptr<AndroidNotificationParam>>("timed");
    EXPECT_EQ(timed->RepeatInterval, 2500);
    EXPECT_EQ(timed->CustomTimestamp, -1);
}

TEST_F(NotificationTest, TheHelperAcceptsEverythingAndDoesNothing) {
    // An error in any of these calls would end the script and be recorded by Run, so reaching the
    // last line proves that the calls are bound and accept these arguments.
    Run(R"(
        called = false
        NotificationHelper.RegisterAndroidNotificationChannel("c", "name", 3, "desc")
        NotificationHelper.AddOnNotificationReceived("k", function() called = true end)
        NotificationHelper.SendAndroidNotification("c", 1, AndroidNotificationParam.New("T", "X", 0))
        NotificationHelper.SendIOSNotification("id", "t", "b", 10)
        ios = iOSNotificationParam.New("id", "t", "b", 10, true, "sub")
        status = NotificationHelper.CheckScheduledNotificationStatus(1)
        channel = NotificationHelper.GetNotificationChannel("c")
    )");
    // The status is -1 even though a notification with the same number was sent a few lines
    // earlier.
    EXPECT_EQ(Eval<int>("status"), -1);
    EXPECT_FALSE(Eval<bool>("channel"));
    // The handler was registered before both sends, so a helper that delivered at once would have
    // set this.
    EXPECT_FALSE(Eval<bool>("called"));
    EXPECT_TRUE(Eval<bool>("ios ~= nil"));
}

}  // namespace
}  // namespace platformtest
