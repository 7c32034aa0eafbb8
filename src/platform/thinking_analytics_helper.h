#pragma once
// The scripts' analytics wrapper: events, super and user properties, account and distinct ids,
// timed events and clock calibration, written as JSON events to an AnalyticsSink (the on-disk
// queue and its uploader). While analytics are off (isOpenThinkA false, no collector configured,
// or the user agreement not accepted) every operation is harmless and nothing is stored.
//
// Event shape: docs/analytics.md. Main thread only, except the clock offset, which the
// calibration thread sets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "platform/analytics_sink.h"

namespace Ashframe {

/// The upload network setting.
enum class TANetworkType : int32_t { Default = 1, Wifi = 2, All = 3 };

class ThinkingAnalyticsHelper : public ash::Behaviour {
    ASH_COMPONENT(ThinkingAnalyticsHelper)
public:
    // --- settings (the scene's, or the client settings' [analytics] section) ---------------
    bool isOpenThinkA = true;
    bool enableLog = true;
    int32_t networkType = 1;
    std::string _APPID;
    std::string _SERVER;
    bool onlyTestData = false;
    bool CalibrationTime = false;
    std::string CalibrationTimeUrl;
    /// The queue file; "" for "ThinkingAnalytics/events.db" under the persistent data path.
    std::string queuePath;
    /// Milliseconds an SNTP query waits for its answer.
    int calibrationTimeoutMs = 3000;
    /// First retry delay of a failed upload (doubles up to a minute).
    int retryBaseMs = 1000;

    /// The one instance (set when created, cleared when destroyed).
    static inline ThinkingAnalyticsHelper* Instance = nullptr;
    /// Instance, or a new helper on "GameManager" (or a new root object) configured from the
    /// client settings.
    static ThinkingAnalyticsHelper* EnsureInstance();

    void Awake() override;
    void OnDestroy() override;
    void Update() override;
    void OnApplicationQuit() override;

    bool IsActive() const { return active_; }

    // --- start-up ---------------------------------------------------------------------------
    void OpenThinkingAnalytics();
    void InitThinkingAnalytics(const std::string& appID, const std::string& serverUrl);
    /// Starts an SNTP query to `url` on its own thread; an answer shifts the event clock, a
    /// failure is logged and leaves it.
    void CalibrateTimeWithServer(const std::string& url);
    /// Sets the event clock so that now is `timestampMs` (milliseconds since the epoch).
    void CalibrateTime(int64_t timestampMs);
    /// Waits for a calibration in flight (tests, shutdown).
    void WaitForCalibration();
    void Event_EnableAutoEvent();
    /// The event clock's offset from the local clock, in milliseconds.
    int64_t ClockOffsetMs() const { return clockOffsetMs_.load(); }

    // --- identity ---------------------------------------------------------------------------
    void SetAccountID(const std::string& accountID, const std::string& appId = {});
    void SetDistinctID(const std::string& distinctID, const std::string& appId = {});
    std::string GetDistinctID(const std::string& appId = {});
    void ClearAccountID();
    std::string GetDeviceId();
    /// 0 normal, 1 paused and 2 stopped (nothing recorded), 3 save only (recorded, uploads held
    /// until the status is back to normal).
    void SetTrackStatus(int32_t state);

    // --- super properties -------------------------------------------------------------------
    void Propertie_SetSuperProperties(const nlohmann::json& props);
    void Propertie_UpdateSuperProperties(const nlohmann::json& props) { Propertie_SetSuperProperties(props); }
    void Propertie_ClearSuperProperties(const std::string& name);
    void Propertie_ClearAllSuperProperties();
    nlohmann::json Propertie_GetSuperProperties() const { return active_ ? superProperties_ : nlohmann::json(); }
    /// Each event then calls `fn` (result unused) and carries {"DynamicProperty": local time}.
    void Propertie_SetDynamicSuperProperties(std::function<void()> fn);
    /// Null when off.
    std::optional<nlohmann::json> Propertie_GetPresetProperties();
    /// Auto-tracked events call `fn` with their properties and carry {"AutoTrackEventProperty": today}.
    void SetAutoTrackEventLuaCallback(std::function<void(const nlohmann::json&)> fn);

    // --- user properties --------------------------------------------------------------------
    void UserProperty_UserSet(const nlohmann::json& props) { User("user_set", props); }
    void UserProperty_UserSetOnce(const nlohmann::json& props) { User("user_setOnce", props); }
    void UserProperty_UserAdd(const nlohmann::json& props) { User("user_add", props); }
    void UserProperty_UserAppend(const nlohmann::json& props) { User("user_append", props); }
    void UserProperty_UserUniqAppend(const nlohmann::json& props) { User("user_uniq_append", props); }
    void UserProperty_UserUnset(const std::vector<std::string>& names);
    void UserProperty_UserDelete() { User("user_del", nlohmann::json::object()); }

    // --- events -----------------------------------------------------------------------------
    void Event_TrackEvent(const std::string& eventName, const nlohmann::json& props);
    void Event_TrackFirstEvent(const std::string& eventName, const nlohmann::json& props, const std::string& firstCheckId = {});
    void Event_TrackUpdateEvent(const std::string& eventName, const nlohmann::json& props, const std::string& eventId);
    void Event_TrackOverwriteEvent(const std::string& eventName, const nlohmann::json& props, const std::string& eventId);
    void Event_TrackEventWithTimeTravel(const std::string& eventName, const std::function<void()>& fn, bool isTrack);
    void Track_TimeTravel(const std::string& eventName);
    /// Uploads at once; waits up to `timeoutMs` for the queue to empty. True when it did.
    bool Event_Flush(int timeoutMs = 3000);

    /// The sink (null while off).
    AnalyticsSink* Sink() { return sink_.get(); }

private:
    void Track(const std::string& type, const std::string& eventName, nlohmann::json props, nlohmann::json extra = {},
               bool autoTracked = false);
    void User(const std::string& type, const nlohmann::json& props);
    nlohmann::json Envelope(const std::string& type);
    bool Recording() const { return active_ && sink_ && trackStatus_ != 1 && trackStatus_ != 2; }
    int64_t NowMs() const;

    bool active_ = false;
    bool autoEvents_ = false;
    int32_t trackStatus_ = 0;
    std::string accountId_, distinctId_;
    nlohmann::json superProperties_ = nlohmann::json::object();
    std::function<void()> dynamicProps_;
    std::function<void(const nlohmann::json&)> autoTrackCallback_;
    std::map<std::string, int64_t> timedEvents_;
    std::unique_ptr<AnalyticsSink> sink_;
    // Read by the upload thread: the reachability (updated every frame) and the save-only hold.
    struct UploadGate {
        std::atomic<int> reachability{2};
        std::atomic<bool> held{false};
    };
    std::shared_ptr<UploadGate> gate_ = std::make_shared<UploadGate>();
    std::atomic<int64_t> clockOffsetMs_{0};
    std::thread calibration_;
};

}  // namespace Ashframe
