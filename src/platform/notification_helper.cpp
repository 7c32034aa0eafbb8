/*
 * Builds Android notification records from argument lists of growing length. Each longer
 * positional constructor delegates to the next shorter one and adds one field, down to the
 * three-argument form that turns a delay into an absolute FireTime. The full form also starts from
 * there and then overwrites the remaining fields. Whatever a constructor does not set keeps the
 * default given in the header.
 */
#include "platform/notification_helper.h"

#include <chrono>

namespace Ashframe {

// Reads the wall clock, so a change of the system time shifts later results; do not use it to
// measure durations.
int64_t AndroidNotificationParam::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

AndroidNotificationParam::AndroidNotificationParam() : FireTime(NowMs() - 1000) {}

// The delay is scaled before the cast, which keeps fractions of a second: 1.5 gives now + 1500. A
// negative delay gives a time in the past.
AndroidNotificationParam::AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime)
    : Title(title), Text(text), FireTime(NowMs() + static_cast<int64_t>(fireTime * 1000.0)) {}

AndroidNotificationParam::AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime,
                                                   bool shouldAutoCancel)
    : AndroidNotificationParam(title, text, fireTime) {
    // Assigned in the body because a delegating constructor cannot have further member
    // initialisers.
    ShouldAutoCancel = shouldAutoCancel;
}

AndroidNotificationParam::AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime,
                                                   bool shouldAutoCancel, bool showTimestamp)
    : AndroidNotificationParam(title, text, fireTime, shouldAutoCancel) {
    ShowTimestamp = showTimestamp;
}

AndroidNotificationParam::AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime,
                                                   bool shouldAutoCancel, bool showTimestamp, bool usesStopwatch)
    : AndroidNotificationParam(title, text, fireTime, shouldAutoCancel, showTimestamp) {
    UsesStopwatch = usesStopwatch;
}

AndroidNotificationParam::AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime,
                                                   bool shouldAutoCancel, bool showTimestamp, bool usesStopwatch,
                                                   const std::string& largeIcon)
    : AndroidNotificationParam(title, text, fireTime, shouldAutoCancel, showTimestamp, usesStopwatch) {
    LargeIcon = largeIcon;
}

AndroidNotificationParam::AndroidNotificationParam(const std::string& title, const std::string& text, double fireTime,
                                                   bool shouldAutoCancel, bool showTimestamp, bool usesStopwatch,
                                                   const std::string& largeIcon, const std::string& smallIcon)
    : AndroidNotificationParam(title, text, fireTime, shouldAutoCancel, showTimestamp, usesStopwatch, largeIcon) {
    SmallIcon = smallIcon;
}

// Units differ within the record: fireTime is a delay in seconds, while intervalTime and
// customTimestamp are already in milliseconds and are not scaled.
AndroidNotificationParam::AndroidNotificationParam(const Full& f) : AndroidNotificationParam(f.title, f.text, f.fireTime) {
    SmallIcon = f.smallIcon;
    // Zero, negative and NaN intervals all fail the comparison and become -1; 1500.9 is cut to
    // 1500.
    RepeatInterval = f.intervalTime > 0 ? static_cast<int64_t>(f.intervalTime) : -1;
    LargeIcon = f.largeIcon;
    Style = f.style;
    Color = f.color;
    Number = f.number;
    ShouldAutoCancel = f.shouldAutoCancel;
    UsesStopwatch = f.usesStopwatch;
    Group = f.group;
    GroupSummary = f.groupSummary;
    GroupAlertBehaviour = f.groupAlertBehaviour;
    SortKey = f.sortKey;
    IntentData = f.intentData;
    ShowTimestamp = f.showTimestamp;
    // The same mapping as for the interval, so a customTimestamp of 0 cannot stand for the epoch
    // itself.
    CustomTimestamp = f.customTimestamp > 0 ? static_cast<int64_t>(f.customTimestamp) : -1;
    ShowCustomTimestamp = f.showCustomTimestamp;
}

}  // namespace Ashframe
