// The web-view panel: role addresses, the headless view's notices against a loopback server, and
// the panel's open, hide, close and self-close flows from Lua.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/net/loopback_server.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/selectable.h"
#include "platform/self_uni_web_view_helper.h"
#include "platform/web_view.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace platformtest {
namespace {

using Ashframe::HeadlessWebView;
using Ashframe::SelfUniWebViewHelper;
using Ashframe::UniWebView;

// With a userId of 0 MakeRole derives one by writing 770000 in front of the role id: 42 gives
// 77000042. A userId that is given, such as 99, is kept. In the name a space becomes "+", and
// other special characters become their UTF-8 bytes in lower-case hex.
TEST(RoleUrl, CarriesTheRoleFormEncodedInTheFixedOrder) {
    using H = SelfUniWebViewHelper;
    EXPECT_EQ(H::RoleUrl("http://h/p", H::MakeRole(42, "A B", 0)),
              "http://h/p?roleId=42&roleName=A+B&userId=77000042&appId=2&game=game");
    EXPECT_EQ(H::RoleUrl("http://h/p?x=1", H::MakeRole(42, "名&=", 99)),
              "http://h/p?x=1?roleId=42&roleName=%e5%90%8d%26%3d&userId=99&appId=2&game=game");
    EXPECT_THROW(H::MakeRole(-5, "a", 0), std::out_of_range);
    // The role id has 14 digits, so the derived number would have 20 and not fit in 64 bits. The
    // 13 digits below give 19, starting with 77, which still fits.
    EXPECT_THROW(H::MakeRole(12345678901234, "a", 0), std::out_of_range);
    EXPECT_EQ(H::MakeRole(1234567890123, "a", 0).userId, 7700001234567890123LL);
}

// One headless view and what it reported.
struct Notices {
    // The callbacks hold this object's address, so it must stay in place for as long as the view
    // can report.
    explicit Notices(Ashframe::WebView& v) {
        v.onPageStarted = [this](const std::string& url) { seen.push_back("started " + url); };
        v.onPageFinished = [this](int status, const std::string& url) {
            seen.push_back("finished " + std::to_string(status) + " " + url);
        };
        // The error text is dropped and the code alone compared, so the wording of a message can
        // change freely.
        v.onPageErrorReceived = [this](int code, const std::string&) { seen.push_back("error " + std::to_string(code)); };
    }
    std::vector<std::string> seen;
};

// The view reports from Update, so waiting means pumping it: up to 500 rounds with 5 ms pauses, at
// least 2.5 seconds before giving up. It returns as soon as count notices are there, so a surplus
// one arriving later goes unseen.
bool Await(HeadlessWebView& view, const Notices& n, size_t count) {
    for (int i = 0; i < 500 && n.seen.size() < count; ++i) {
        view.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return n.seen.size() >= count;
}

TEST(HeadlessWebViewTest, ReportsPagesThatLoadFailOrAreRefused) {
    ashtest::TempDir dir;
    dir.Write("page.html", "<html><title>Hi</title></html>");
    nettest::LoopbackServer server(dir.Path());
    const std::string ok = server.Url("/files/page.html"), missing = server.Url("/status/404");
    const std::string unreachable = nettest::UnreachableUrl();
    // A 404 still counts as a finished page, with its status. An error is kept for a server that
    // can't be reached, after "started", and for a refused scheme, where "started" never comes.
    struct Case {
        std::string url;
        std::vector<std::string> expected;
    } cases[] = {
        {ok, {"started " + ok, "finished 200 " + ok}},
        {missing, {"started " + missing, "finished 404 " + missing}},
        {unreachable, {"started " + unreachable, "error -1"}},
        {"file:///etc/passwd", {"error -1"}},
        {"javascript:alert(1)", {"error -1"}},
    };
    for (const Case& c : cases) {
        // A fresh view per case, so no notice from one address can show up under the next.
        HeadlessWebView view;
        Notices n(view);
        view.Load(c.url);
        EXPECT_TRUE(n.seen.empty()) << "notices come from Update, never from Load";
        // Fatal on purpose: after a timeout the comparison below would add nothing.
        ASSERT_TRUE(Await(view, n, c.expected.size())) << c.url;
        EXPECT_EQ(n.seen, c.expected) << c.url;
        if (c.url == ok) {
            EXPECT_NE(view.Body().find("<title>Hi</title>"), std::string::npos);
        }
    }
}

// Builds the panel by hand as a small object tree, adds the helper and records page events in a
// Lua list. The test never gives UniButton an action; the close behaviour comes from the helper.
class WebPanelTest : public PlatformScene {
protected:
    void SetUp() override {
        server = std::make_unique<nettest::LoopbackServer>(dir.Path());
        dir.Write("page.html", "<html>page</html>");
        panel = ash::SceneObject::Create("Tools_UniWebView");
        ash::SceneObject::Create("UniWebView", panel);
        ash::SceneObject* button = ash::CreateUIObject("UniButton", panel);
        button->AddComponent<ash::Button>();
        // A second button without an action, for the tests that attach one from Lua.
        ash::CreateUIObject("Extra", panel)->AddComponent<ash::Button>();
        helper = panel->AddComponent<SelfUniWebViewHelper>();
        Run(R"(
            pages = {}
            panel = CaskEngine.GameObject.Find("Tools_UniWebView")
            Util.SetOnPageStartCallBack(panel, function(p, url) pages[#pages + 1] = "start " .. url end)
            Util.SetOnPageFinishedCallBack(panel, function(p, url, status) pages[#pages + 1] = "done " .. url .. " " .. tostring(status) end)
        )");
        // Lets the new components have their first frame before a test uses the panel.
        Frames(1);
    }
    std::string Pages() { return Eval<std::string>("table.concat(pages, ', ')"); }
    // Steps the whole world instead of the view alone, because the events have to travel through
    // the helper into Lua. It has the same limit of 500 rounds as Await.
    bool AwaitPages(size_t n) {
        for (int i = 0; i < 500 && Eval<int>("#pages") < static_cast<int>(n); ++i) {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Eval<int>("#pages") >= static_cast<int>(n);
    }
    // The component reference reads as null once the view has closed itself, so the result must be
    // checked after a close.
    Ashframe::WebView* View() { return helper->webView.Get() ? helper->webView.Get()->View() : nullptr; }

    // Declared before the server, so the server is destroyed first, while the directory it serves
    // still exists.
    ashtest::TempDir dir;
    std::unique_ptr<nettest::LoopbackServer> server;
    ash::SceneObject* panel = nullptr;
    SelfUniWebViewHelper* helper = nullptr;
};

TEST_F(WebPanelTest, OpenHideAndOpenAgainOnThePanel) {
    const std::string url = server->Url("/files/page.html");
    Run("opened = nil ; r = Util.ShowBrowser(panel, '" + url + "', function(p, u) opened = u end)");
    // No frame has run since ShowBrowser: the open callback fires during the call, before the page
    // loads.
    EXPECT_EQ(Eval<std::string>("opened"), url);
    EXPECT_TRUE(Eval<bool>("r == panel:GetComponent('SelfUniWebViewHelper')"));
    ASSERT_TRUE(AwaitPages(2));
    // The Lua handler declares a status parameter but gets nil for it, although the view itself
    // reports 200.
    EXPECT_EQ(Pages(), "start " + url + ", done " + url + " nil") << "the status is not passed on";
    EXPECT_TRUE(View()->Visible());

    Run("hidden = false ; Util.HideBrowser(panel, function() hidden = true end)");
    EXPECT_TRUE(Eval<bool>("hidden"));
    EXPECT_FALSE(View()->Visible());
    // Also shows that the open callback may be nil.
    Run("Util.ShowBrowser(panel, '" + url + "', nil)");
    EXPECT_TRUE(View()->Visible()) << "a hidden panel opens again";

    Run("Util.ShowBrowser(nil, 'x', nil) ; Util.SetUniWebButtonClick(nil, 'UniButton', nil)");  // missing panel: nothing
}

TEST_F(WebPanelTest, TheInspectorAddressWinsButTheCallbackSeesTheScriptsAddress) {
    // Makes the address stored on the helper take precedence over the one the script passes.
    helper->isLoadInspector = true;
    helper->loadUrl = server->Url("/files/page.html");
    Run("Util.ShowBrowser(panel, 'http://elsewhere.invalid/', function(p, u) opened = u end)");
    EXPECT_EQ(Eval<std::string>("opened"), "http://elsewhere.invalid/");
    // Needs no waiting: the view knows its address as soon as it is told to load.
    EXPECT_EQ(View()->Url(), helper->loadUrl);
    helper->isLoadInspector = false;
    // With the switch off again the script's address is used and the role is appended. The user id
    // 0 is replaced by the derived 77000042.
    Run("panel:GetComponent('SelfUniWebViewHelper'):OpenBrowser('" + server->Url("/files/page.html") + "', 42, 'A B', 0, nil)");
    EXPECT_EQ(View()->Url(), server->Url("/files/page.html") + "?roleId=42&roleName=A+B&userId=77000042&appId=2&game=game");
    // Goes round Run, which would turn the expected exception into a test failure. The negative
    // role id is refused just as in MakeRole.
    EXPECT_ANY_THROW(host->DoString("panel:GetComponent('SelfUniWebViewHelper'):OpenBrowser('http://h/', -1, 'a', 0, nil)", "=test"));
}

TEST_F(WebPanelTest, ASelfCloseLeavesThePanelWithoutAViewAndTheButtonDestroysIt) {
    UniWebView* view = helper->webView.Get();
    ASSERT_NE(view, nullptr);
    // The view asks to be closed and is gone after the next frame, while the helper and its panel
    // stay.
    view->RequestClose();
    Frames(1);
    EXPECT_EQ(helper->webView.Get(), nullptr);
    EXPECT_TRUE(panel->GetComponent<SelfUniWebViewHelper>());
    Run("Util.ShowBrowser(panel, '" + server->Url("/files/page.html") + "', nil)");
    // A few plain frames instead of AwaitPages, which would sit out its whole limit, as no event
    // is due.
    Frames(3);
    EXPECT_EQ(Pages(), "") << "no view: nothing loads";

    Run("clicked = nil ; Util.SetUniWebButtonClick(panel, 'Extra', function(p) clicked = p end)");
    panel->FindChild("Extra")->GetComponent<ash::Button>()->onClick.Invoke();
    // The handler is given the panel, not the button that was clicked.
    EXPECT_TRUE(Eval<bool>("clicked == panel"));
    // An unknown child name must be ignored; a script error would be recorded by Run.
    Run("Util.SetUniWebButtonClick(panel, 'NoSuchChild', nil)");
    panel->FindChild("UniButton")->GetComponent<ash::Button>()->onClick.Invoke();
    // The click requests the destruction; the panel is looked up again after a frame. The panel
    // and helper pointers must not be used from here on.
    Frames(1);
    EXPECT_EQ(ash::SceneObject::Find("Tools_UniWebView"), nullptr) << "the close button destroys the panel";
}

}  // namespace
}  // namespace platformtest
