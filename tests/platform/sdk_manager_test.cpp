// The channel SDK and the phone's messages, driven from Lua on the null channel twin and the
// null activity bridge.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "panels/debug_console.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using Ashframe::ChannelBridge;
using Ashframe::DesktopChannelBridge;

// LoginCtrl.SetUserIdToken records each call's arguments as one text: "a|b|nil|d" (n = count).
constexpr const char* kLoginCtrl = R"lua(
    LoginCtrl = {}
    logins = {}
    function LoginCtrl.SetUserIdToken(...)
        local n = select('#', ...)
        local parts = {}
        for i = 1, n do parts[i] = tostring((select(i, ...))) end
        logins[#logins + 1] = table.concat(parts, "|") .. " (" .. n .. ")"
    end
)lua";

class SdkTest : public PlatformScene {
protected:
    void SetUp() override {
        Run(kLoginCtrl);
        // StartSDK alone does not finish the start; the channel's Init is recorded once the frame
        // below has run.
        Run("sdk = LuaHelper.GetSDKManager() ; sdk:StartSDK()");
        Frames(1);
    }
    std::string Logins() { return Eval<std::string>("table.concat(logins, ', ')"); }
    // Matches a whole recorded entry, so a call logged with arguments must be given with them, as
    // in "ReportRole EnterGame 7".
    bool Called(const std::string& call) {
        return std::find(channel->calls.begin(), channel->calls.end(), call) != channel->calls.end();
    }
};

TEST_F(SdkTest, TheManagerIsReachableAndStartsTheChannelOnItsFirstFrame) {
    EXPECT_EQ(Eval<int>("sdk:GetSDKType()"), 3001);
    EXPECT_EQ(channel->calls, (std::vector<std::string>{"Init"}));
    // The listener is the component on GameManager, the same object that native messages are
    // addressed to.
    EXPECT_EQ(channel->Listener(), ash::SceneObject::Find("GameManager")->GetComponent<Ashframe::EventHandle>());
    Run("sdk:StartSDK()");  // a second start adds no second listener
    Frames(1);
    EXPECT_EQ(channel->calls.size(), 1u);
    // The manager's first frame asks the activity to repair its services.
    ASSERT_FALSE(Activity().Calls().empty());
    EXPECT_EQ(Activity().Calls()[0].method, "TryFixGooglePlayService");
    EXPECT_EQ(Activity().Calls()[0].args, (std::vector<ash::ActivityArg>{true}));
}

TEST_F(SdkTest, LoginFailureAndLogoutReachTheScriptsThroughOneFunction) {
    // Runs while the twin still succeeds, which gives the first entry; the switch below makes the
    // second login fail.
    Run("sdk:QuickLogin()");
    channel->loginSucceeds = false;
    Run("sdk:QuickLogin()");
    Run("sdk:QuickLogout()");
    // A failed login and a logout look the same to the scripts: empty user and token, with the
    // third argument still 1. The (3) proves that the empty values are passed as arguments and not
    // left out.
    EXPECT_EQ(Logins(), "uid-1|token-1|1 (3), ||1 (3), ||1 (3)");
}

TEST_F(SdkTest, TheExitDialogIsTheChannelsWhenItHasOne) {
    channel->hasExitDialog = true;
    // The twin answers its own dialog with this value, so the test can play both a cancel and a
    // confirmation.
    channel->exitConfirmed = false;
    Run("sdk:ShowExit()");
    EXPECT_TRUE(Called("ShowExitDialog"));
    EXPECT_FALSE(Called("ExitGame")) << "a cancelled exit dialog leaves the game running";
    channel->exitConfirmed = true;
    Run("sdk:ShowExit()");
    EXPECT_TRUE(Called("ExitGame"));
}

// Posts raw "|"-separated texts as the phone would and checks what LoginCtrl receives. On the
// Android route "onLogin|u1|t1|x" becomes four arguments with nil in third place; on the iOS route
// "login|u2|t2" becomes two. An empty expectation means that the login function was not called.
TEST_F(SdkTest, PhoneMessagesReachTheScriptsThroughTheDeviceBridge) {
    struct Case {
        const char* method;
        const char* text;
        const char* expected;
    } cases[] = {
        {"IsCalledFromAndroid", "onLogin|u1|t1|x", "u1|t1|nil|x (4)"},
        {"IsCalledFromAndroid", "onLogout|u1|t1|x", ""},
        {"IsCalledFromAndroid", "onLogin|u1", ""},  // too few fields: ignored
        {"callFromIOS", "login|u2|t2", "u2|t2 (2)"},
        {"callFromIOS", "logout|u2|t2", ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case, otherwise an ignored message would still show the previous case's
        // login.
        Run("logins = {}");
        device.Get().Activity().PostNativeMessage({"GameManager", c.method, c.text});
        // Posting only queues the message; the frame delivers it to the object and method named in
        // it.
        Frames(1);
        EXPECT_EQ(Logins(), c.expected) << c.method << " " << c.text;
    }
}

TEST_F(SdkTest, TheAgreementAnswersStoreTheChoiceOrQuit) {
    device.Get().Activity().PostNativeMessage({"GameManager", "AGREEMENT_SURE", ""});
    Frames(1);
    EXPECT_EQ(Ashframe::Util::GetValue("hasEnter"), "true");
    // Checked between the two answers, so the quit seen at the end can come only from the decline.
    EXPECT_FALSE(world.quitRequested());
    device.Get().Activity().PostNativeMessage({"GameManager", "AGREEMENT_DECLINE", ""});
    Frames(1);
    EXPECT_TRUE(world.quitRequested());
}

TEST_F(SdkTest, TheDebugConsolePostsNativeMessages) {
    auto* console = ash::SceneObject::Create("Debug")->AddComponent<DebugInfo>();
    // The console splits the line into object, method and text, and the result then matches a
    // message posted by the device: two arguments, u3 and t3.
    console->Send("native GameManager callFromIOS login|u3|t3");
    Frames(1);
    EXPECT_EQ(Logins(), "u3|t3 (2)");
}

TEST_F(SdkTest, JoinQQGroupAsksTheActivityAndHandsBackItsAnswer) {
    Activity().SetReturnValue("joinQQGroup", true);
    // The first frame in SetUp already recorded a call to the activity, which would upset the
    // counts below.
    Activity().ClearCalls();
    Run("got = nil ; r1 = Util.JoinQQGroup('', 'uid', function(ok) got = ok end)");
    EXPECT_FALSE(Eval<bool>("r1"));
    EXPECT_TRUE(Eval<bool>("got == nil")) << "an empty key calls nothing back";
    EXPECT_TRUE(Activity().Calls().empty());
    Run("r2 = Util.JoinQQGroup('key-1', 'uid', function(ok) got = ok end)");
    // The callback has run by the time JoinQQGroup returns; no frame is needed in between.
    EXPECT_TRUE(Eval<bool>("r2 and got"));
    ASSERT_EQ(Activity().Calls().size(), 1u);
    EXPECT_EQ(Activity().Calls()[0].method, "joinQQGroup");
    // The activity gets the group key alone; the 'uid' argument is not sent along.
    EXPECT_EQ(Activity().Calls()[0].args, (std::vector<ash::ActivityArg>{std::string("key-1")}));
    // Without an activity the request returns false, even though a return value of true is still
    // configured. The manager's own method takes its arguments in a table.
    Activity().SetHasActivity(false);
    EXPECT_FALSE(Eval<bool>("sdk:JoinQQGroup({'key-1'})"));
}

TEST_F(SdkTest, RoleReportsCarryTheTablesFieldsAndTheFixedOnes) {
    // The level is a number in the first table and a string in the others; both must arrive as
    // text, so 1 becomes "1".
    Run(R"(
        Util.CreateRoleLog({gameRoleID = "7", gameRoleLevel = 1, gameRoleName = "Ash", roleCreateTime = "1700000000"})
        Util.EnterGameLog({gameRoleID = "7", gameRoleLevel = "3"})
        Util.UpdateRoleInfoLog({gameRoleID = "7", gameRoleLevel = "4", gameRoleName = "Ash"})
    )");
    // The list starts with Init because SetUp has already started the channel.
    EXPECT_EQ(channel->calls, (std::vector<std::string>{"Init", "ReportRole CreateRole 7", "ReportRole EnterGame 7",
                                                        "ReportRole UpdateRole 7"}));
    const auto& r = channel->roles.at(0);
    EXPECT_EQ(r.gameRoleLevel, "1");
    EXPECT_EQ(r.gameRoleName, "Ash");
    EXPECT_EQ(r.roleCreateTime, "1700000000");
    // From here to the server fields the table gave nothing, so these are the fixed values filled
    // in for a report.
    EXPECT_EQ(r.gameRoleBalance, "0");
    EXPECT_EQ(r.partyName, "partyName");
    EXPECT_EQ(r.vipLevel, "1");
    EXPECT_EQ(r.serverName, "serverName");
    EXPECT_EQ(r.serverID, "1");
    // A name missing from the table arrives as an empty string.
    EXPECT_EQ(channel->roles.at(1).gameRoleName, "");
}

TEST_F(SdkTest, TheDesktopChannelLogsInWithTheStoredAccount) {
    ash::LogCapture log;
    ChannelBridge::SetCurrent(std::make_unique<DesktopChannelBridge>());
    // The null twin was destroyed when its replacement went in, so the pointer is cleared to keep
    // later code from using it.
    channel = nullptr;
    // StartSDK handed the listener to the previous channel, so the new one needs it set here
    // before any login can reach the scripts.
    ChannelBridge::Current().SetListener(ash::SceneObject::Find("GameManager")->GetComponent<Ashframe::EventHandle>());
    // No account is stored yet, so this login reports empty values, the first entry expected
    // below. Once both preferences are set, the second login carries them. The third argument is 9
    // on this channel, against 1 on the null twin.
    Run("sdk:QuickLogin()");
    Ashframe::Util::SetValue(DesktopChannelBridge::kAccountPref, "player-7");
    Ashframe::Util::SetValue(DesktopChannelBridge::kTokenPref, "secret-token");
    Run("sdk:QuickLogin() ; sdk:QuickLogout()");
    EXPECT_EQ(Logins(), "||9 (3), player-7|secret-token|9 (3), ||9 (3)");
    EXPECT_TRUE(log.Contains("title: onLoginSuccess, message: uid: player-7 ,username: player-7, msg: "));
    EXPECT_FALSE(log.Contains("secret-token")) << "the account token is never logged";
}

}  // namespace
}  // namespace platformtest
