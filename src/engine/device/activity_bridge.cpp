/*
 * Carries traffic in both directions between the engine and a phone activity. Incoming messages
 * collect in a mutex-guarded vector until a drain takes the whole batch. Outgoing instance and
 * static calls on the null bridge share one routine, which logs the call, records it and looks up
 * a canned answer by method name. That outgoing side takes no lock, so it relies on staying on one
 * thread.
 */
#include "engine/device/activity_bridge.h"

#include "engine/core/log.h"

namespace ash {

void ActivityBridge::PostNativeMessage(NativeMessage message) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(message));
}

std::vector<NativeMessage> ActivityBridge::DrainNativeMessages() {
    std::vector<NativeMessage> out;
    std::lock_guard lock(m_mutex);
    // Swapping with an empty vector keeps the lock short however many messages wait, and leaves
    // the queue empty, so each message is handed out once.
    out.swap(m_queue);
    return out;
}

size_t ActivityBridge::PendingNativeMessages() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

std::string FormatActivityArgs(std::span<const ActivityArg> args) {
    std::string out;
    for (const ActivityArg& a : args) {
        // Testing for empty output works as a first-argument check because every branch appends
        // something; even an empty string adds its two quotes.
        if (!out.empty()) out += ", ";
        if (const int* i = std::get_if<int>(&a)) {
            out += std::to_string(*i);
        } else if (const bool* b = std::get_if<bool>(&a)) {
            out += *b ? "true" : "false";
        } else if (const std::string* s = std::get_if<std::string>(&a)) {
            out += '"';
            out += *s;
            out += '"';
        } else {
            out += "<activity>";
        }
    }
    return out;
}

ActivityCallResult NullActivityBridge::Call(std::string_view method, std::span<const ActivityArg> args) {
    return answer({}, method, args);
}

ActivityCallResult NullActivityBridge::CallStatic(std::string_view className, std::string_view method,
                                                  std::span<const ActivityArg> args) {
    return answer(std::string(className), method, args);
}

ActivityCallResult NullActivityBridge::answer(std::string className, std::string_view method,
                                              std::span<const ActivityArg> args) {
    std::string target = className.empty() ? std::string(method) : className + "." + std::string(method);
    if (!m_hasActivity) {
        Log::Info("activity: no activity for " + target + "(" + FormatActivityArgs(args) + ")");
        return {ActivityCallStatus::NoActivity, {}, "no activity"};
    }
    Log::Info("activity: " + target + "(" + FormatActivityArgs(args) + ")");
    // className is moved from here, so target has to be built earlier. Recording before the
    // lookups means failed calls are listed too.
    m_calls.push_back({std::move(className), std::string(method), {args.begin(), args.end()}});
    // A failure wins over a return value set for the same method, whichever was set last. The
    // class name plays no part in the match.
    if (auto it = m_failures.find(method); it != m_failures.end()) return {ActivityCallStatus::Failed, {}, it->second};
    if (auto it = m_returns.find(method); it != m_returns.end()) return {ActivityCallStatus::Ok, it->second, {}};
    return {};
}

void NullActivityBridge::SetReturnValue(std::string_view method, ActivityValue value) {
    m_returns.insert_or_assign(std::string(method), std::move(value));
}

void NullActivityBridge::SetFailure(std::string_view method, std::string error) {
    m_failures.insert_or_assign(std::string(method), std::move(error));
}

}  // namespace ash
