#pragma once
// A list of listeners that a widget raises (a button's click, a slider's value change).

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ash {

/// Listeners are called in the order they were added. Adding or removing listeners from inside
/// a listener takes effect from the next Invoke. Main thread only.
template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    /// Adds a listener; returns an id for RemoveListener.
    uint64_t AddListener(Listener fn) {
        listeners_.push_back({++next_, std::move(fn)});
        return next_;
    }
    bool RemoveListener(uint64_t id) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
            if (it->first == id) {
                listeners_.erase(it);
                return true;
            }
        return false;
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t listenerCount() const { return listeners_.size(); }

    void Invoke(Args... args) {
        if (listeners_.empty()) return;
        auto copy = listeners_;
        for (auto& [id, fn] : copy)
            if (fn) fn(args...);
    }

private:
    std::vector<std::pair<uint64_t, Listener>> listeners_;
    uint64_t next_ = 0;
};

}  // namespace ash
