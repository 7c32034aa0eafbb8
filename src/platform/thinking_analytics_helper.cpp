/*
 * Records analytics events as JSON and hands them to a queueing sink that uploads them. Opening
 * checks the switch, the stored user agreement and the server before it marks the helper active,
 * creates the sink, starts the clock calibration and sends the automatic events; most other
 * methods do nothing until then. Events pass through Track and user updates through User, and both
 * wrap their data in the same envelope before queueing it. The gate object carries network state
 * and the hold flag to the sink's upload test. The calibration thread writes a clock offset that
 * goes into the time stamps, so it is joined before the helper goes away.
 */
#include "platform/thinking_analytics_helper.h"

#include <chrono>
#include <ctime>
#include <random>

#include "base/settings.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "engine/net/sntp.h"

namespace Ashframe {
namespace {

// "yyyy-MM-dd HH:mm:ss.SSS" in local time, and the zone offset in hours.
std::string LocalTime(int64_t ms, bool dateOnly = false) {
    // Splits the time into whole seconds and the rest: 1500 ms gives second 1 and the suffix
    // ".500".
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[40];
    if (dateOnly) std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    else {
        // strftime returns the characters written, 19 here, so the milliseconds are appended right
        // behind them.
        size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms % 1000));
    }
    return buf;
}

// tm_gmtoff is in seconds, so 19800 gives 5.5. It is worked out for the given moment, so daylight
// saving follows the time being stamped.
double ZoneOffsetHours(int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return static_cast<double>(tm.tm_gmtoff) / 3600.0;
}

std::string NewUuid() {
    // One generator per thread, seeded on first use, needs no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    // The low 16 bits of a print as the third group, whose first digit becomes 4: 0xabcd turns
    // into 0x4bcd.
    a = (a & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
    // The two top bits become 10, so the fourth group starts with 8, 9, a or b: 0xffff turns into
    // 0xbfff.
    b = (b & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // variant 1
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xffff),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return buf;
}

// Values other than 0 and 1 are reported as WIFI.
const char* NetworkName(int reachability) {
    switch (reachability) {
    case 0: return "NULL";
    case 1: return "4G";
    default: return "WIFI";
    }
}

}  // namespace

// Creates the component on first use, on "GameManager" if there is one and otherwise on an object
// of its own. Settings are copied only at creation, so later changes to them do not reach an
// existing instance.
ThinkingAnalyticsHelper* ThinkingAnalyticsHelper::EnsureInstance() {
    if (Instance) return Instance;
    ash::SceneObject* host = ash::SceneObject::Find("GameManager");
    if (!host) host = ash::SceneObject::Create("ThinkingAnalyticsHelper");
    auto* ta = host->AddComponent<ThinkingAnalyticsHelper>();
    const Settings& s = Settings::Current();
    ta->_APPID = s.analyticsAppId;
    ta->_SERVER = s.analyticsServer;
    ta->CalibrationTimeUrl = s.analyticsTimeServer;
    // Calibration is switched on by the mere presence of a time server.
    ta->CalibrationTime = !s.analyticsTimeServer.empty();
    return ta;
}

void ThinkingAnalyticsHelper::Awake() { Instance = this; }

void ThinkingAnalyticsHelper::OnDestroy() {
    // The calibration thread writes to this object, so it has to end first. This can block until
    // the query returns or times out.
    WaitForCalibration();
    // Queued events get one last chance to go out before the sink is destroyed.
    if (sink_) sink_->Flush(1000);
    sink_.reset();
    if (ash::SceneObject* holder = ash::SceneObject::Find("ThinkingAnalytics")) ash::Destroy(holder);
    // A newer component may have taken over in its Awake, and its registration must survive this
    // one's end.
    if (Instance == this) Instance = nullptr;
}

void ThinkingAnalyticsHelper::Update() {
    // The network state is polled here and stored in the gate, so the sink's upload test need not
    // ask the device itself.
    gate_->reachability = static_cast<int>(ash::Device::Current().Info().InternetReachability());
}

void ThinkingAnalyticsHelper::OnApplicationQuit() {
    if (!active_) return;
    // The end event is queued before the flush so that it can leave with it.
    if (autoEvents_) Track("track", "ta_app_end", nlohmann::json::object(), {}, true);
    Event_Flush(3000);
}

int64_t ThinkingAnalyticsHelper::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockOffsetMs_.load();
}

// --- start-up --------------------------------------------------------------------------------

void ThinkingAnalyticsHelper::OpenThinkingAnalytics() {
    // Cleared first, so a repeated call that fails one of the checks leaves the helper off.
    active_ = false;
    if (!isOpenThinkA) return;
    if (Util::GetValue("hasEnter") != "true") {
        ash::Log::Info("analytics stay off: the user agreement has not been accepted");
        return;
    }
    if (_SERVER.empty()) {
        ash::Log::Info("analytics stay off: no collector configured");
        return;
    }
    // Has to be set before the calls below: clearing the super properties and enabling the
    // automatic events both return at once while inactive.
    active_ = true;
    ash::Log::Info("initialising the analytics SDK, server " + _SERVER);
    InitThinkingAnalytics(_APPID, _SERVER);
    if (CalibrationTime) {
        ash::Log::Info("校准时间地址：" + CalibrationTimeUrl);
        // The query runs in the background, so the install and start events that follow may be
        // stamped before the new offset arrives.
        CalibrateTimeWithServer(CalibrationTimeUrl);
    }
    Event_EnableAutoEvent();
}

void ThinkingAnalyticsHelper::InitThinkingAnalytics(const std::string& appID, const std::string& serverUrl) {
    // The holder is created once and found again under this name when OnDestroy removes it.
    if (!ash::SceneObject::Find("ThinkingAnalytics")) ash::SceneObject::Create("ThinkingAnalytics");
    AnalyticsSinkOptions o;
    // Trailing slashes are trimmed below, all of them, so a server ending in "//" loses both.
    o.server = serverUrl;
    while (!o.server.empty() && o.server.back() == '/') o.server.pop_back();
    o.appId = appID;
    o.queuePath = queuePath.empty() ? ash::Paths::persistentDataPath + "/ThinkingAnalytics/events.db" : queuePath;
    o.retryBaseMs = retryBaseMs;
    o.caFile = Settings::Current().httpCaFile;
    const int wanted = networkType;
    // The test holds its own gate pointer and a copy of the network type, not this object, so a
    // later change of networkType counts only after the next initialisation. Reachability 0
    // refuses in any case; 1 passes unless the type is Wifi, which demands 2.
    o.canUpload = [gate = gate_, wanted] {
        if (gate->held) return false;
        int r = gate->reachability.load();
        if (r == 0) return false;
        return wanted != static_cast<int>(TANetworkType::Wifi) || r == 2;
    };
    // Sampled before the sink exists, so its first upload test does not depend on an Update having
    // run.
    gate_->reachability = static_cast<int>(ash::Device::Current().Info().InternetReachability());
    sink_ = std::make_unique<AnalyticsSink>(std::move(o));
    if (enableLog) ash::Log::Info("analytics queue: " + std::to_string(sink_->Pending()) + " events waiting");
    // Super properties start empty on each initialisation, so callers set them after opening, not
    // before.
    Propertie_ClearAllSuperProperties();
}

void ThinkingAnalyticsHelper::CalibrateTimeWithServer(const std::string& url) {
    // An earlier query is joined first, because assigning to a std::thread that is still joinable
    // terminates the program.
    WaitForCalibration();
    const int timeout = calibrationTimeoutMs;
    calibration_ = std::thread([this, url, timeout] {
        ash::SntpResult r = ash::QuerySntp(url, timeout);
        // A failed query keeps the offset that was in force.
        if (!r.ok) {
            ash::Log::Warning("校准时间 Error : " + r.error);
            return;
        }
        clockOffsetMs_ = r.offsetMs;
    });
}

void ThinkingAnalyticsHelper::WaitForCalibration() {
    if (calibration_.joinable()) calibration_.join();
}

void ThinkingAnalyticsHelper::CalibrateTime(int64_t timestampMs) {
    if (!active_) return;
    using namespace std::chrono;
    // The offset is given time minus device time: 10000 against 9400 stores 600, which NowMs then
    // adds. A background query that finishes later replaces it.
    clockOffsetMs_ = timestampMs - duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void ThinkingAnalyticsHelper::Event_EnableAutoEvent() {
    if (!active_) return;
    autoEvents_ = true;  // start (1), end (2), crash (16) and install (32): 51
    // The stored marker limits the install event to the first opening, and that event is queued
    // ahead of the start event.
    if (Util::GetValue("ta_installed") != "true") {
        Util::SetValue("ta_installed", "true");
        Track("track", "ta_app_install", nlohmann::json::object(), {}, true);
    }
    Track("track", "ta_app_start", nlohmann::json::object(), {}, true);
}

// --- identity --------------------------------------------------------------------------------

void ThinkingAnalyticsHelper::SetAccountID(const std::string& accountID, const std::string& appId) {
    // While inactive the id is only logged, not kept, so it must be set again after opening. appId
    // serves the log line alone.
    if (!active_) {
        if (appId.empty()) ash::Log::Info("Function : SetAccountID  Param : " + accountID);
        else ash::Log::Info("Function : SetAccountID  Param : " + accountID + " " + appId);
        return;
    }
    accountId_ = accountID;
}

void ThinkingAnalyticsHelper::SetDistinctID(const std::string& distinctID, const std::string& appId) {
    if (!active_) {
        if (appId.empty()) ash::Log::Info("Function : SetDistinctID  Param : " + distinctID);
        else ash::Log::Info("Function : SetDistinctID  Param : " + distinctID + " " + appId);
        return;
    }
    distinctId_ = distinctID;
}

std::string ThinkingAnalyticsHelper::GetDistinctID(const std::string&) {
    if (!active_) {
        ash::Log::Info("Function : GetDistinctID");
        return {};
    }
    // The same fallback as in the envelope, so the id returned here matches the one sent with
    // events.
    return distinctId_.empty() ? GetDeviceId() : distinctId_;
}

void ThinkingAnalyticsHelper::ClearAccountID() {
    if (active_) accountId_.clear();
}

std::string ThinkingAnalyticsHelper::GetDeviceId() {
    if (!active_) return {};
    return ash::Device::Current().Info().DeviceUniqueIdentifier();
}

void ThinkingAnalyticsHelper::SetTrackStatus(int32_t state) {
    if (!active_) return;
    trackStatus_ = state;
    // State 3 makes the sink's upload test refuse; any other state lifts the hold.
    gate_->held = state == 3;
}

// --- properties ------------------------------------------------------------------------------

void ThinkingAnalyticsHelper::Propertie_SetSuperProperties(const nlohmann::json& props) {
    if (!active_ || !props.is_object()) return;
    // Merges key by key: {a:1, b:2} with {b:3} gives {a:1, b:3}. The object test above matters
    // because other JSON values have no keys to iterate.
    for (auto it = props.begin(); it != props.end(); ++it) superProperties_[it.key()] = it.value();
}

void ThinkingAnalyticsHelper::Propertie_ClearSuperProperties(const std::string& name) {
    if (active_) superProperties_.erase(name);
}

void ThinkingAnalyticsHelper::Propertie_ClearAllSuperProperties() {
    if (active_) superProperties_ = nlohmann::json::object();
}

void ThinkingAnalyticsHelper::Propertie_SetDynamicSuperProperties(std::function<void()> fn) {
    // A null function is stored as an empty one, so Track still finds it set and adds the
    // "DynamicProperty" time.
    if (active_) dynamicProps_ = fn ? std::move(fn) : [] {};
}

std::optional<nlohmann::json> ThinkingAnalyticsHelper::Propertie_GetPresetProperties() {
    if (!active_) return std::nullopt;
    ash::DeviceInfo& info = ash::Device::Current().Info();
    return nlohmann::json{{"#device_id", info.DeviceUniqueIdentifier()},
                          {"#device_model", info.DeviceModel()},
                          {"#os", info.OperatingSystem()},
                          {"#network_type", NetworkName(gate_->reachability.load())},
                          {"#zone_offset", ZoneOffsetHours(NowMs())}};
}

void ThinkingAnalyticsHelper::SetAutoTrackEventLuaCallback(std::function<void(const nlohmann::json&)> fn) {
    if (active_) autoTrackCallback_ = std::move(fn);
}

void ThinkingAnalyticsHelper::UserProperty_UserUnset(const std::vector<std::string>& names) {
    nlohmann::json props = nlohmann::json::object();
    // The names travel as keys of an object with 0 as filler, so a repeated name collapses into
    // one.
    for (const std::string& n : names) props[n] = 0;
    User("user_unset", props);
}

// --- events ----------------------------------------------------------------------------------

nlohmann::json ThinkingAnalyticsHelper::Envelope(const std::string& type) {
    // One reading serves both the time and its zone offset, so the two agree even at a clock
    // change.
    const int64_t now = NowMs();
    nlohmann::json e{{"#type", type}, {"#time", LocalTime(now)}, {"#zone_offset", ZoneOffsetHours(now)},
                     {"#uuid", NewUuid()}, {"#distinct_id", distinctId_.empty() ? GetDeviceId() : distinctId_}};
    if (!accountId_.empty()) e["#account_id"] = accountId_;
    return e;
}

void ThinkingAnalyticsHelper::Track(const std::string& type, const std::string& eventName, nlohmann::json props,
                                    nlohmann::json extra, bool autoTracked) {
    // Returns before the timers are touched, so a timing survives an event that was not recorded.
    if (!Recording() || eventName.empty()) return;
    nlohmann::json e = Envelope(type);
    e["#event_name"] = eventName;
    // Extra keys go to the top level beside the event name, not into the properties, and can
    // replace envelope keys. A default or empty argument is null JSON and is skipped.
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
    // Works on a copy, so what is added for this event does not stick to later ones. Sources are
    // merged from general to specific.
    nlohmann::json all = superProperties_;
    all["#network_type"] = NetworkName(gate_->reachability.load());
    if (dynamicProps_) {
        // Runs after the copy was taken, so super properties changed inside the function show up
        // only from the next event on.
        dynamicProps_();
        all["DynamicProperty"] = LocalTime(NowMs());
    }
    if (autoTracked) {
        if (autoTrackCallback_) autoTrackCallback_(props);
        all["AutoTrackEventProperty"] = LocalTime(NowMs(), true);
    }
    if (auto t = timedEvents_.find(eventName); t != timedEvents_.end()) {
        // In seconds: started at 1000 and sent at 3500 gives 2.5. The timer is then erased, so it
        // counts for one event only.
        all["#duration"] = static_cast<double>(NowMs() - t->second) / 1000.0;
        timedEvents_.erase(t);
    }
    // The event's own properties come last and win over any equal key set above, "#duration"
    // included.
    if (props.is_object())
        for (auto it = props.begin(); it != props.end(); ++it) all[it.key()] = it.value();
    e["properties"] = std::move(all);
    sink_->Enqueue(e.dump());
}

// User updates carry neither super properties nor an event name. Properties that are no object are
// sent as an empty one.
void ThinkingAnalyticsHelper::User(const std::string& type, const nlohmann::json& props) {
    if (!Recording()) return;
    nlohmann::json e = Envelope(type);
    e["properties"] = props.is_object() ? props : nlohmann::json::object();
    sink_->Enqueue(e.dump());
}

void ThinkingAnalyticsHelper::Event_TrackEvent(const std::string& eventName, const nlohmann::json& props) {
    Track("track", eventName, props);
}

void ThinkingAnalyticsHelper::Event_TrackFirstEvent(const std::string& eventName, const nlohmann::json& props,
                                                    const std::string& firstCheckId) {
    if (!Recording()) return;
    // The double braces build a one-key object, the form Track needs for extra. Without a check id
    // the device id is used.
    Track("track", eventName, props, {{"#first_check_id", firstCheckId.empty() ? GetDeviceId() : firstCheckId}});
}

void ThinkingAnalyticsHelper::Event_TrackUpdateEvent(const std::string& eventName, const nlohmann::json& props,
                                                     const std::string& eventId) {
    Track("track_update", eventName, props, {{"#event_id", eventId}});
}

void ThinkingAnalyticsHelper::Event_TrackOverwriteEvent(const std::string& eventName, const nlohmann::json& props,
                                                        const std::string& eventId) {
    Track("track_overwrite", eventName, props, {{"#event_id", eventId}});
}

void ThinkingAnalyticsHelper::Event_TrackEventWithTimeTravel(const std::string& eventName, const std::function<void()>& fn,
                                                             bool isTrack) {
    if (!active_) return;
    // Starting again under the same name restarts the timer. The function runs synchronously, so
    // the event sent below measures its running time.
    timedEvents_[eventName] = NowMs();
    if (fn) fn();
    // With isTrack false the timer stays open until some later event of that name, for example
    // through Track_TimeTravel, picks it up.
    if (isTrack) Track("track", eventName, nlohmann::json::object());
}

// Sends an event without properties of its own; it carries a duration only if a timer for the name
// is still open.
void ThinkingAnalyticsHelper::Track_TimeTravel(const std::string& eventName) {
    Track("track", eventName, nlohmann::json::object());
}

bool ThinkingAnalyticsHelper::Event_Flush(int timeoutMs) {
    // False here means there was nothing to flush through, while otherwise the sink's own result
    // is returned.
    if (!active_ || !sink_) return false;
    return sink_->Flush(timeoutMs);
}

}  // namespace Ashframe
