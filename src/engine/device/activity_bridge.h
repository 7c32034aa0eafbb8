#pragma once
// Calls into the phone's native activity, and the messages its native code sends back to named
// scene objects.

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ash {

/// Stands for the current activity object when it is passed as an argument (the native installer
/// is a static method that takes the activity as its first argument).
struct ActivityObject {
    bool operator==(const ActivityObject&) const = default;
};

/// One argument of an activity call.
using ActivityArg = std::variant<int, bool, std::string, ActivityObject>;
/// A call's return value; monostate for a method without a result.
using ActivityValue = std::variant<std::monostate, int, bool, std::string>;

/// How an activity call ended.
enum class ActivityCallStatus {
    Ok,
    /// There is no activity (not on a phone): nothing was called.
    NoActivity,
    /// The native method raised an error; `error` holds its text.
    Failed,
};

struct ActivityCallResult {
    ActivityCallStatus status = ActivityCallStatus::Ok;
    ActivityValue value;
    std::string error;

    bool Ok() const { return status == ActivityCallStatus::Ok; }
    /// The value as T, or `def` when the call did not succeed or returned another type.
    template <typename T>
    T ValueOr(T def) const {
        if (!Ok()) return def;
        if (const T* v = std::get_if<T>(&value)) return *v;
        return def;
    }
};

/// A message from the phone's native code to a method of a named scene object.
struct NativeMessage {
    std::string objectName;
    std::string methodName;
    std::string argument;

    bool operator==(const NativeMessage&) const = default;
};

/// The activity call surface, both directions.
///
/// Calls (Call, CallStatic, HasActivity) are main-thread only. PostNativeMessage may be called
/// from any thread (the phone's native code posts from its own threads); DrainNativeMessages is
/// called by the main thread once per frame, which delivers the messages in the order posted.
class ActivityBridge {
public:
    virtual ~ActivityBridge() = default;

    /// Whether there is a current activity to call.
    virtual bool HasActivity() const = 0;
    /// Calls the method `method` of the current activity with `args`.
    virtual ActivityCallResult Call(std::string_view method, std::span<const ActivityArg> args = {}) = 0;
    /// Calls the static method `method` of the native class `className` (e.g. the activity's class).
    virtual ActivityCallResult CallStatic(std::string_view className, std::string_view method,
                                          std::span<const ActivityArg> args = {}) = 0;

    /// Queues a message for the main thread. Thread-safe.
    void PostNativeMessage(NativeMessage message);
    /// Takes every queued message, oldest first. Main thread.
    std::vector<NativeMessage> DrainNativeMessages();
    /// Number of queued messages. Thread-safe.
    size_t PendingNativeMessages() const;

private:
    mutable std::mutex m_mutex;
    std::vector<NativeMessage> m_queue;
};

/// Readable form of arguments, e.g. `200, true, "text", <activity>`.
std::string FormatActivityArgs(std::span<const ActivityArg> args);

/// The headless bridge: records every call (and logs it at info level) and answers with the
/// value or failure set for the method, else Ok with no value. It has an activity unless told
/// otherwise; without one it records nothing and answers NoActivity, as a desktop would.
class NullActivityBridge : public ActivityBridge {
public:
    /// One call as the bridge saw it.
    struct RecordedCall {
        std::string className;  ///< empty for a call on the activity itself
        std::string method;
        std::vector<ActivityArg> args;

        bool operator==(const RecordedCall&) const = default;
    };
    bool HasActivity() const override { return m_hasActivity; }
    ActivityCallResult Call(std::string_view method, std::span<const ActivityArg> args = {}) override;
    ActivityCallResult CallStatic(std::string_view className, std::string_view method,
                                  std::span<const ActivityArg> args = {}) override;

    void SetHasActivity(bool has) { m_hasActivity = has; }
    /// Later calls of `method` (instance or static) return `value`.
    void SetReturnValue(std::string_view method, ActivityValue value);
    /// Later calls of `method` fail with `error`.
    void SetFailure(std::string_view method, std::string error);

    const std::vector<RecordedCall>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    ActivityCallResult answer(std::string className, std::string_view method, std::span<const ActivityArg> args);

    bool m_hasActivity = true;
    std::vector<RecordedCall> m_calls;
    std::map<std::string, ActivityValue, std::less<>> m_returns;
    std::map<std::string, std::string, std::less<>> m_failures;
};

}  // namespace ash
