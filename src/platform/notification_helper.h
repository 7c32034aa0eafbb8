#pragma once
// Local notifications as scripts see them: the parameter records of Android and iOS
// notifications, and NotificationHelper, whose operations accept their arguments and have no
// effect in this client (no notification is ever scheduled, sent or received).
//
// Times cross as numbers: date-times are milliseconds since the Unix epoch, time spans are
// milliseconds.

#include <cstdint>
#include <string>

#include "engine/core/math.h"

namespace Ashframe {

/// The parameters of an Android notification.
struct AndroidNotificationParam {
    std::string Title;
    std::string Text;
    /// Local date-time, ms since the epoch; now − 1 s by default.
    int64_t FireTime = 0;
    std::string SmallIcon;
    /// Repetition interval in ms; −1: no repetition.
    int64_t RepeatInterval = -1;
    std::string LargeIcon;
    /// 0 = none.
    int32_t Style = 0;
    ash::Color Color{0, 0, 0, 0};
    int32_t Number = -1;
    bool ShouldAutoCancel = false;
    bool UsesStopwatch = false;
    std::string Group;
    bool GroupSummary = false;
    /// 0 = alert all.
    int32_t GroupAlertBehaviour = 0;
    std::string SortKey;
    std::string IntentData;
    bool ShowTimestamp = false;
    /// The epoch − 1 ms by default.
    int64_t CustomTimestamp = -1;
    bool ShowCustomTimestamp = false;

    AndroidNotificationParam();
    /// `fireTime` in seconds from now.
    AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime);
    AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime, bool shouldAutoCancel);
    AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime, bool shouldAutoCancel,
                             bool showTimestamp);
    AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime, bool shouldAutoCancel,
                             bool showTimestamp, bool usesStopwatch);
    AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime, bool shouldAutoCancel,
                             bool showTimestamp, bool usesStopwatch, const std::string& largeIcon);
    AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime, bool shouldAutoCancel,
                             bool showTimestamp, bool usesStopwatch, const std::string& largeIcon, const std::string& smallIcon);

    /// The full form: intervalTime and customTimestamp in ms (≤ 0: none).
    struct Full {
        std::string title, text;
        double fireTime = 0;
        std::string smallIcon;
        double intervalTime = 0;
        std::string largeIcon;
        int32_t style = 0;
        ash::Color color{0, 0, 0, 0};
        int32_t number = -1;
        bool shouldAutoCancel = false, usesStopwatch = false;
        std::string group;
        bool groupSummary = false;
        int32_t groupAlertBehaviour = 0;
        std::string sortKey, intentData;
        bool showTimestamp = false;
        double customTimestamp = 0;
        bool showCustomTimestamp = false;
    };
    explicit AndroidNotificationParam(const Full& f);

    /// Milliseconds since the epoch now.
    static int64_t NowMs();
};

/// The parameters of an iOS notification; keeps none of its values.
struct iOSNotificationParam {
    iOSNotificationParam() = default;
    /// (identifier, title, body, fireTime[, showInForeground[, subtitle]]) and the long form.
    template <class... A>
    explicit iOSNotificationParam(const A&...) {}
};

}  // namespace Ashframe
