// The wiring of the composition layer: the facade learns its start-up command from it, and the
// hooks it installs find their managers when they run (and nothing, harmlessly, without them).

#include <gtest/gtest.h>

#include <memory>

#include "app/wiring.h"
#include "base/facade.h"
#include "base/noti_const.h"
#include "engine/assets/asset_ref.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "resources/version_updater.h"
#include "panels/hyperlink_text.h"
#include "platform/thinking_analytics_helper.h"
#include "platform/url_opener.h"
#include "ui/panel_manager.h"

namespace {

using namespace Ashframe;

// Checks how WireClient connects the facade, the managers' static hooks and the URL opener. The
// state involved is static and outlives a single test, so the tests clear, reset or put back parts
// of it around their checks. The facade takes its initial commands when Reset builds it again,
// which is why WireClient is followed by Reset before START_UP is expected. The hooks are called
// directly, first with no managers to find and later with a recording opener in place of the real
// one.
TEST(Wiring, EveryFacadeStartsWithTheCommandsTheWiringGaveIt) {
    AppFacade::SetInitialCommands(nullptr);
    AppFacade::Reset();
    EXPECT_FALSE(AppFacade::Instance().HasCommand(NotiConst::START_UP)) << "the facade knows no command itself";

    WireClient();
    EXPECT_FALSE(AppFacade::Instance().HasCommand(NotiConst::START_UP)) << "an existing facade is left as it is";
    AppFacade::Reset();
    EXPECT_TRUE(AppFacade::Instance().HasCommand(NotiConst::START_UP));
    // Taking the command out first makes the last check mean something: it can only come back if
    // Reset applies the stored initial commands again.
    AppFacade::Instance().RemoveCommand(NotiConst::START_UP);
    AppFacade::Reset();
    EXPECT_TRUE(AppFacade::Instance().HasCommand(NotiConst::START_UP)) << "Reset registers it again";
}

TEST(Wiring, HooksLookTheirManagersUpWhenTheyRun) {
    ash::World world;
    WireClient();
    AppFacade::Reset();
    // These are assertions, not expectations, because the hooks are called below and an unset one
    // must end the test first.
    ASSERT_TRUE(PanelManager::InitGameManager);
    ASSERT_TRUE(VersionUpdater::ShowLoading);
    ASSERT_TRUE(VersionUpdater::SetLoadingProgress);
    ASSERT_TRUE(PanelManager::StartChannelSdk);
    ASSERT_TRUE(PanelManager::OpenAnalytics);
    // No managers yet: the hooks do nothing, and say so where they can.
    EXPECT_FALSE(PanelManager::InitGameManager());
    VersionUpdater::ShowLoading();
    VersionUpdater::SetLoadingProgress("download", 0.5f);
    PanelManager::StartChannelSdk();
    PanelManager::OpenAnalytics();  // no agreement accepted: analytics stay off
    ASSERT_NE(ThinkingAnalyticsHelper::Instance, nullptr);
    EXPECT_FALSE(ThinkingAnalyticsHelper::Instance->IsActive());
    EXPECT_EQ(ash::ResolveAssetRef("ui", "icon", "Sprite"), nullptr);
    WireClient();  // idempotent
    EXPECT_TRUE(AppFacade::Instance().HasCommand(NotiConst::START_UP));
    AppFacade::Reset();
}

}  // namespace

namespace {

TEST(Wiring, LinksOpenThroughTheDevicesUrlBridge) {
    using namespace Ashframe;
    auto recorder = std::make_unique<NullUrlOpener>();
    // Ownership moves into UrlOpener on the next line, so this plain pointer is the only way left
    // to read what was recorded.
    NullUrlOpener* rec = recorder.get();
    auto previous = UrlOpener::SetCurrent(std::move(recorder));
    WireClient();
    ASSERT_TRUE(HyperlinkText::OpenURL);
    HyperlinkText::OpenURL("https://127.0.0.1/terms");
    HyperlinkText::OpenURL("file:///etc/passwd");
    // Comparing the whole list also proves that the file link left no entry.
    EXPECT_EQ(rec->opened, std::vector<std::string>{"https://127.0.0.1/terms"}) << "only web addresses reach the bridge";
    // Putting the old opener back gives up the recorder, so rec must not be read after this line.
    UrlOpener::SetCurrent(std::move(previous));
    HyperlinkText::OpenURL = nullptr;
}

}  // namespace
