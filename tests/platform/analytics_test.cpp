// Analytics against a real loopback collector: the SQLite queue, batches in order, retries after
// a 500 and a dropped connection without loss or duplicates, a process killed between queueing
// and upload, clock calibration by SNTP, switched-off calls, and the scripts' table tags.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/util.h"
#include "collector.h"
#include "engine/core/log.h"
#include "engine/device/paths.h"
#include "engine/net/loopback_server.h"
#include "engine/net/sntp_responder.h"
#include "platform/analytics_sink.h"
#include "platform/thinking_analytics_helper.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace platformtest {
namespace {

using Ashframe::AnalyticsQueue;
using Ashframe::AnalyticsSink;
using Ashframe::AnalyticsSinkOptions;
using Ashframe::ThinkingAnalyticsHelper;
using nlohmann::json;

// The "n" of every event the collector accepted, in arrival order; the batches' app id checked.
std::vector<int> Delivered(const Collector& c, const std::string& appId = "app-1") {
    // The accepted bodies are flattened into one list, so a single comparison with Range catches a
    // lost, repeated or misplaced event.
    std::vector<int> out;
    for (const std::string& body : c.Accepted()) {
        json batch = json::parse(body);
        // A missing id falls back to the default and fails this check instead of throwing.
        EXPECT_EQ(batch.value("#app_id", ""), appId);
        for (const json& e : batch["data"]) out.push_back(e["n"].get<int>());
    }
    return out;
}

// The numbers 0 to n - 1, the order in which the tests queue their events.
std::vector<int> Range(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

// Small batches and waits of 10 to 40 ms make several uploads and retries fit into a short test.
AnalyticsSinkOptions Options(const std::string& server, const std::string& queue) {
    AnalyticsSinkOptions o;
    o.server = server;
    o.appId = "app-1";
    o.queuePath = queue;
    o.batchSize = 4;
    o.retryBaseMs = 10;
    o.retryMaxMs = 40;
    return o;
}

// Flush gives up when an upload fails, so with scripted failures one call may not be enough; the
// limit of 50 keeps a stuck queue from hanging the test.
bool FlushAll(AnalyticsSink& sink) {
    for (int i = 0; i < 50; ++i)
        if (sink.Flush(2000)) return true;
    return false;
}

TEST(AnalyticsSinkTest, FailedUploadsAreRetriedWithoutLossOrDuplicates) {
    ashtest::TempDir dir;
    Collector collector;
    // Each pair is a status and whether the connection is dropped. A dropped reply counts as a
    // failure even with status 200, so its batch has to be sent again; once the script runs out,
    // requests are accepted.
    collector.Script({{500, false}, {200, true}, {200, false}, {503, false}, {200, true}});
    AnalyticsSink sink(Options(collector.Url(), (dir / "q/events.db")));
    ASSERT_TRUE(sink.IsOpen());
    for (int i = 0; i < 10; ++i) sink.Enqueue(json{{"n", i}}.dump());
    ASSERT_TRUE(FlushAll(sink));
    EXPECT_EQ(Delivered(collector), Range(10));
    EXPECT_EQ(sink.Pending(), 0u);
    EXPECT_EQ(collector.LastPath(), "/sync");
    // Ten events in batches of 4, 4 and 2 need three accepted requests, on top of the 500, the 503
    // and the two drops.
    EXPECT_GE(collector.Requests(), 3 + 4);  // four failures, three accepted batches
}

// SIGKILL runs no destructors and flushes nothing, so whatever the parent finds afterwards must
// already have been on disk when Enqueue returned.
TEST(AnalyticsSinkTest, EventsSurviveAProcessKilledBeforeTheUpload) {
    ashtest::TempDir dir;
    const std::string queue = (dir / "events.db");
    Collector collector;
    // The replies are all failures, so the child cannot deliver an event before it dies.
    collector.Script({{500, false}, {500, false}, {500, false}, {500, false}, {500, false}, {500, false}});
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child queues through a sink whose collector keeps failing, then dies hard.
        AnalyticsSinkOptions o = Options(collector.Url(), queue);
        // A long wait between attempts keeps the child from using up the scripted failures.
        o.retryBaseMs = 5000;
        AnalyticsSink sink(o);
        for (int i = 0; i < 7; ++i) sink.Enqueue(json{{"n", i}}.dump());
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Insists on the kill signal, so a child that ended in another way does not pass for the
    // intended crash.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(Delivered(collector).empty());

    // Opens the file without a sink, to show that the seven events are stored before a new upload
    // can begin.
    AnalyticsQueue reopened;
    ASSERT_TRUE(reopened.Open(queue));
    EXPECT_EQ(reopened.Size(), 7u);

    // The next run sends them, exactly once, in order, behind whatever it queues itself.
    collector.Script({});
    AnalyticsSink sink(Options(collector.Url(), queue));
    // Number 7 is queued after the stored 0 to 6, so the expected order is 0 to 7 without a gap.
    sink.Enqueue(json{{"n", 7}}.dump());
    ASSERT_TRUE(FlushAll(sink));
    EXPECT_EQ(Delivered(collector), Range(8));
}

TEST(AnalyticsSinkTest, AnUnreachableCollectorKeepsEverythingForTheNextRun) {
    ashtest::TempDir dir;
    const std::string queue = (dir / "events.db");
    {
        // The inner block ends this sink before the second one opens the same file, as two runs of
        // the program would.
        AnalyticsSink sink(Options(nettest::UnreachableUrl(), queue));
        for (int i = 0; i < 5; ++i) sink.Enqueue(json{{"n", i}}.dump());
        EXPECT_FALSE(sink.Flush(2000));
        EXPECT_EQ(sink.Pending(), 5u);
    }
    Collector collector;
    AnalyticsSink sink(Options(collector.Url(), queue));
    ASSERT_TRUE(FlushAll(sink));
    EXPECT_EQ(Delivered(collector), Range(5));
}

// While canUpload says no, Flush reports failure and not even a request goes out. The same sink
// delivers once the flag turns, so the answer is not fixed at the start.
TEST(AnalyticsSinkTest, UploadsWaitWhileTheyAreNotAllowed) {
    ashtest::TempDir dir;
    Collector collector;
    // Atomic, so that it may be read from another thread; declared before the sink, so that it
    // outlives it.
    std::atomic<bool> allowed{false};
    AnalyticsSinkOptions o = Options(collector.Url(), (dir / "events.db"));
    o.canUpload = [&allowed] { return allowed.load(); };
    AnalyticsSink sink(o);
    sink.Enqueue(json{{"n", 0}}.dump());
    EXPECT_FALSE(sink.Flush(500));
    EXPECT_EQ(collector.Requests(), 0);
    allowed = true;
    ASSERT_TRUE(FlushAll(sink));
    EXPECT_EQ(Delivered(collector), Range(1));
}

// The helper as the scripts use it.
class AnalyticsTest : public PlatformScene {
protected:
    // Only fills in the settings. Each test opens the helper itself, so it can change them first.
    // The data path lies in a temporary folder, which gives every test an empty queue.
    void SetUp() override {
        ash::Paths::persistentDataPath = (dir / "data");
        Ashframe::Util::SetValue("hasEnter", "true");
        ta = ash::SceneObject::Find("GameManager")->AddComponent<ThinkingAnalyticsHelper>();
        ta->_APPID = "app-1";
        ta->_SERVER = collector.Url();
        ta->retryBaseMs = 10;
    }
    void TearDown() override {
        // Removes the helper at once, before the collector and the folder it uses are destroyed
        // with the fixture.
        if (ThinkingAnalyticsHelper::Instance) ash::DestroyImmediate(ThinkingAnalyticsHelper::Instance);
        ash::Paths::persistentDataPath.clear();
    }
    // Every event the collector accepted.
    std::vector<json> Events() {
        std::vector<json> out;
        for (const std::string& body : collector.Accepted()) {
            const json batch = json::parse(body);
            for (const json& e : batch["data"]) out.push_back(e);
        }
        return out;
    }
    ashtest::TempDir dir;
    Collector collector;
    ThinkingAnalyticsHelper* ta = nullptr;
};

// Opening adds an install and a start event of its own, so the scripted ones begin at index 2.
// They are read right after Event_Flush, which must have delivered them by then.
TEST_F(AnalyticsTest, EventsFromScriptsReachTheCollector) {
    ta->OpenThinkingAnalytics();
    ASSERT_TRUE(ta->IsActive());
    Run(R"(
        local ta = LuaHelper.GetThinkingAnalyticsHelper()
        ta:SetAccountID("acc-9")
        ta:Propertie_SetSuperProperties({server = "s1"})
        ta:Event_TrackEvent("level_up", {level = 4, hero = {taType = 5, name = "a"}})
        ta:UserProperty_UserSet({gold = 10})
        ta:UserProperty_UserUnset({"gold"})
        ta:Event_Flush()
    )");
    std::vector<json> events = Events();
    ASSERT_EQ(events.size(), 5u) ;  // install, start, level_up, user_set, user_unset
    EXPECT_EQ(events[0]["#event_name"], "ta_app_install");
    EXPECT_EQ(events[1]["#event_name"], "ta_app_start");
    const json& e = events[2];
    EXPECT_EQ(e["#type"], "track");
    EXPECT_EQ(e["#event_name"], "level_up");
    EXPECT_EQ(e["#account_id"], "acc-9");
    EXPECT_FALSE(e["#distinct_id"].get<std::string>().empty());
    EXPECT_EQ(e["#uuid"].get<std::string>().size(), 36u);
    EXPECT_EQ(e["properties"]["level"], 4);
    // The super property set earlier is merged into the event's own properties.
    EXPECT_EQ(e["properties"]["server"], "s1");
    // The tag taType 5 marks the table as a dictionary and is not sent along.
    EXPECT_EQ(e["properties"]["hero"], (json{{"name", "a"}}));
    EXPECT_EQ(events[3]["#type"], "user_set");
    EXPECT_EQ(events[3]["properties"], (json{{"gold", 10}}));
    EXPECT_EQ(events[4]["#type"], "user_unset");
    // An unset property is sent as its name with the value 0.
    EXPECT_EQ(events[4]["properties"], (json{{"gold", 0}}));
}

TEST_F(AnalyticsTest, SwitchedOffEveryCallIsHarmlessAndNothingIsStored) {
    // Variant 0 turns isOpenThinkA off, variant 1 changes only hasEnter and variant 2 only
    // _SERVER, so each setting by itself is shown to keep the helper inactive.
    for (int variant = 0; variant < 3; ++variant) {
        ta->isOpenThinkA = variant != 0;
        Ashframe::Util::SetValue("hasEnter", variant == 1 ? "" : "true");
        ta->_SERVER = variant == 2 ? "" : collector.Url();
        // A new capture for each round, so the messages of an earlier variant cannot satisfy the
        // checks below.
        ash::LogCapture log;
        ta->OpenThinkingAnalytics();
        EXPECT_FALSE(ta->IsActive());
        Run(R"(
            local ta = LuaHelper.GetThinkingAnalyticsHelper()
            ta:Event_TrackEvent("x", {a = 1})
            ta:UserProperty_UserSet({a = 1})
            ta:SetDistinctID("d")
            distinct = ta:GetDistinctID()
            preset = ta:Propertie_GetPresetProperties()
            ta:Event_Flush()
        )");
        // Scripts still get usable answers, a string for the id and nil for the presets, and the
        // calls leave a line in the log.
        EXPECT_EQ(Eval<std::string>("distinct"), "");
        EXPECT_TRUE(Eval<bool>("preset == nil"));
        EXPECT_TRUE(log.Contains("Function : GetDistinctID"));
        EXPECT_TRUE(log.Contains("Function : SetDistinctID  Param : d"));
    }
    EXPECT_FALSE(std::filesystem::exists((dir / "data/ThinkingAnalytics"))) << "nothing stored";
    EXPECT_EQ(collector.Requests(), 0);
}

// The silent responder comes first: after the 300 ms limit the helper is running with an offset of
// 0. The second then moves the clock of the running helper by 7200000 ms, two hours, within 300
// ms.
TEST_F(AnalyticsTest, TimeCalibrationShiftsTheEventClockOrLeavesIt) {
    nettest::SntpResponder ahead(7200000, nettest::SntpResponder::Mode::Answer);
    nettest::SntpResponder silent(7200000, nettest::SntpResponder::Mode::Silent);
    ta->CalibrationTime = true;
    ta->calibrationTimeoutMs = 300;
    ta->CalibrationTimeUrl = silent.Address();
    ash::LogCapture log;
    ta->OpenThinkingAnalytics();
    // Calibration goes on in the background, so the offset may be read only after this wait.
    ta->WaitForCalibration();
    EXPECT_TRUE(ta->IsActive()) << "a failed calibration does not stop the start";
    EXPECT_EQ(ta->ClockOffsetMs(), 0);
    EXPECT_TRUE(log.Contains("校准时间 Error : "));
    ta->CalibrateTimeWithServer(ahead.Address());
    ta->WaitForCalibration();
    EXPECT_NEAR(static_cast<double>(ta->ClockOffsetMs()), 7200000.0, 300.0);
}

TEST_F(AnalyticsTest, ScriptTablesBecomeDictionariesByTheirTags) {
    ta->OpenThinkingAnalytics();
    // Tag 5 makes a dictionary, 6 a list of dictionaries and 7 a list of plain values, and the tag
    // itself is left out. The outermost table needs no tag, but a nested table without one is
    // dropped, as is a function.
    struct Case {
        const char* table;
        json expected;
    } cases[] = {
        {"{hero = {level = 3, name = 'a', taType = 5}}", {{"hero", {{"level", 3}, {"name", "a"}}}}},
        {"{nums = {taType = 7, 1, 2, 3}}", {{"nums", {1, 2, 3}}}},
        {"{list = {taType = 6, {taType = 5, a = 1}, {taType = 5, b = true}}}", {{"list", json::array({{{"a", 1}}, {{"b", true}}})}}},
        {"{plain = 1.5, untagged = {x = 1}, f = print}", {{"plain", 1.5}}},
    };
    for (const Case& c : cases) {
        // Both sides are compared as parsed JSON, because the order in which Lua walks a table's
        // keys is not fixed.
        json got = json::parse(Eval<std::string>(
            std::string("LuaHelper.GetThinkingAnalyticsHelper():LuaTableToDictionary(") + c.table + "):ToJson()"));
        EXPECT_EQ(got, c.expected) << c.table;
    }
    Run("self_ref = {taType = 5} ; self_ref.me = self_ref");
    // A table that contains itself must not send the conversion round for ever. Only a normal
    // return is required; the resulting text is left open.
    EXPECT_NO_THROW(Eval<std::string>("LuaHelper.GetThinkingAnalyticsHelper():LuaTableToDictionary({x = self_ref}):ToJson()"));
}

}  // namespace
}  // namespace platformtest
