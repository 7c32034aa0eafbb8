// Script binding of the local-notification records (Ashframe.AndroidNotificationParam,
// Ashframe.iOSNotificationParam) and of NotificationHelper, whose operations accept any
// arguments and do nothing in this client.
//
//   local p = AndroidNotificationParam.New("Title", "Text", 60)   -- fires in a minute
//   NotificationHelper.SendAndroidNotification("channel", 1, p)  -- no effect
//   NotificationHelper.CheckScheduledNotificationStatus(1)        -- -1

#include <lua.hpp>

#include <optional>
#include <string>

#include "engine/core/math.h"
#include "platform/notification_helper.h"
#include "script/bind/bind.h"

namespace Ashframe {
/// Static holder of the notification operations.
struct NotificationHelper {};
}  // namespace Ashframe

namespace {

// As for any Lua C function, the returned int is the number of results on the stack: 0 hands the
// script no value. The arguments are never read, so any number and type will do.
int Nothing(lua_State*) { return 0; }
// Pushes one value and therefore returns 1; the two numbers must stay in step.
int False(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}
int MinusOne(lua_State* L) {
    lua_pushinteger(L, -1);
    return 1;
}

}  // namespace

// Registers two record classes, which scripts can construct, and a holder for the notification
// functions. S marks a string that must be there, OS one that may be absent.
ASH_BIND_MODULE(NotificationHelper) {
    using Ashframe::AndroidNotificationParam;
    using P = AndroidNotificationParam;
    using S = std::string;
    using OS = std::optional<std::string>;
    // The constructor lines repeat the positional overloads of the C++ class, so a changed
    // overload there needs the same change here. The record form is not among them; scripts reach
    // it through the static function below, which takes its nineteen values one by one.
    reg.Class<P>("Ashframe.AndroidNotificationParam")
        .Constructor<>()
        .Constructor<S, S, double>()
        .Constructor<S, S, double, bool>()
        .Constructor<S, S, double, bool, bool>()
        .Constructor<S, S, double, bool, bool, bool>()
        .Constructor<S, S, double, bool, bool, bool, S>()
        .Constructor<S, S, double, bool, bool, bool, S, S>()
        .Static("New", [](OS title, OS text, double fireTime, OS smallIcon, double intervalTime, OS largeIcon, int32_t style,
                          ash::Color color, int32_t number, bool shouldAutoCancel, bool usesStopwatch, OS group,
                          bool groupSummary, int32_t groupAlertBehaviour, OS sortKey, OS intentData, bool showTimestamp,
                          double customTimestamp, bool showCustomTimestamp) {
            // Filling the record by name guards against swapped neighbours of the same type. The
            // order here differs from the positional constructors: the fourth value is smallIcon,
            // where theirs is shouldAutoCancel.
            P::Full f;
            // The record holds plain strings, so an absent title becomes an empty one and the two
            // cannot be told apart afterwards. The other optional strings follow the same rule.
            f.title = title.value_or("");
            f.text = text.value_or("");
            // Passed on as a delay in seconds; the constructor makes it absolute. A script that
            // passes 60 reads back a FireTime of about now + 60000.
            f.fireTime = fireTime;
            f.smallIcon = smallIcon.value_or("");
            // In milliseconds, and 0 is the way to ask for no repetition: RepeatInterval then
            // reads -1.
            f.intervalTime = intervalTime;
            f.largeIcon = largeIcon.value_or("");
            f.style = style;
            f.color = color;
            f.number = number;
            f.shouldAutoCancel = shouldAutoCancel;
            f.usesStopwatch = usesStopwatch;
            f.group = group.value_or("");
            f.groupSummary = groupSummary;
            f.groupAlertBehaviour = groupAlertBehaviour;
            f.sortKey = sortKey.value_or("");
            f.intentData = intentData.value_or("");
            f.showTimestamp = showTimestamp;
            f.customTimestamp = customTimestamp;
            f.showCustomTimestamp = showCustomTimestamp;
            // The constructor copies what it needs out of `f`, so the local record can go when the
            // lambda returns.
            return std::make_shared<P>(f);
        })
        .Field("Title", &P::Title)
        .Field("Text", &P::Text)
        .Field("FireTime", &P::FireTime)
        .Field("SmallIcon", &P::SmallIcon)
        .Field("RepeatInterval", &P::RepeatInterval)
        .Field("LargeIcon", &P::LargeIcon)
        .Field("Style", &P::Style)
        .Field("Color", &P::Color)
        .Field("Number", &P::Number)
        .Field("ShouldAutoCancel", &P::ShouldAutoCancel)
        .Field("UsesStopwatch", &P::UsesStopwatch)
        .Field("Group", &P::Group)
        .Field("GroupSummary", &P::GroupSummary)
        .Field("GroupAlertBehaviour", &P::GroupAlertBehaviour)
        .Field("SortKey", &P::SortKey)
        .Field("IntentData", &P::IntentData)
        .Field("ShowTimestamp", &P::ShowTimestamp)
        .Field("CustomTimestamp", &P::CustomTimestamp)
        .Field("ShowCustomTimestamp", &P::ShowCustomTimestamp);

    // The iOS record keeps nothing; every constructor form is accepted.
    reg.Class<Ashframe::iOSNotificationParam>("Ashframe.iOSNotificationParam")
        .Constructor<S, S, S, double>()
        .Constructor<S, S, S, double, bool>()
        .Constructor<S, S, S, double, bool, S>()
        .Constructor<S, S, S, double, bool, S, bool, int32_t, S, S, S>();

    // The holder type is empty and gets no constructor here; it only gives the functions a class
    // to hang on.
    auto h = reg.Class<Ashframe::NotificationHelper>("Ashframe.NotificationHelper");
    // All these names share one function, so a callback handed to AddOnNotificationReceived is
    // neither kept nor called. A name that should return something must not be added to this list.
    for (const char* name :
         {"RegisterAndroidNotificationChannel", "DeleteAndroidNotificationChannel", "AddOnNotificationReceived",
          "RemoveOnNotificationReceived", "SendAndroidNotification", "UpdateScheduledNotification", "CancelNotification",
          "CancelAllNotifications", "TranslateAndroidNotification", "SendIOSNotification", "RemoveScheduledNotification_IOS",
          "RemoveDeliveredNotification_IOS", "RemoveDeliveredNotification", "RemoveAllScheduledNotifications_IOS",
          "RemoveAllDeliveredNotifications_IOS", "AddOnNotificationReceived_IOS", "RemoveOnNotificationReceived_IOS",
          "TranslateiOSNotification"})
        h.Raw(name, &Nothing);
    // These two are queries, so they return a value: a script comparing the status with `<` would
    // raise an error on nil, but not on -1.
    h.Raw("GetNotificationChannel", &False).Raw("CheckScheduledNotificationStatus", &MinusOne);
}
