#pragma once
// A list of listeners that a widget raises (a button's click, a slider's value change).

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/object.h"

namespace ash {

/// Listeners are called in the order they were added. Adding or removing listeners from inside
/// a listener takes effect from the next Invoke. Main thread only.
///
/// A listener that calls into an object other than the widget (a panel component hooking a
/// child button, say) is added with that object as its owner: it is skipped, and dropped, once
/// the owner is destroyed, so the widget may outlive it.
template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    /// Adds a listener; returns an id for RemoveListener.
    uint64_t AddListener(Listener fn) { return Add(ObjectId{}, std::move(fn)); }
    /// Adds a listener that lives only as long as `owner`; a null owner is refused (returns 0).
    uint64_t AddListener(const Object* owner, Listener fn) {
        return owner ? Add(owner->Id(), std::move(fn)) : 0;
    }
    template <class T>
    uint64_t AddListener(const Handle<T>& owner, Listener fn) {
        return owner.Get() ? Add(owner.Id(), std::move(fn)) : 0;
    }
    bool RemoveListener(uint64_t id) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
            if (it->id == id) {
                listeners_.erase(it);
                return true;
            }
        return false;
    }
    void RemoveAllListeners() { listeners_.clear(); }
    /// Number of listeners, not counting those whose owner is gone.
    size_t listenerCount() const {
        size_t n = 0;
        for (const Entry& e : listeners_)
            if (Alive(e)) ++n;
        return n;
    }

    void Invoke(Args... args) {
        if (listeners_.empty()) return;
        std::erase_if(listeners_, [](const Entry& e) { return !Alive(e); });
        auto copy = listeners_;
        // An earlier listener may destroy a later one's owner: check each just before the call.
        for (auto& e : copy)
            if (e.fn && Alive(e)) e.fn(args...);
    }

private:
    struct Entry {
        uint64_t id;
        ObjectId owner;  // null: not bound to an owner
        Listener fn;
    };
    static bool Alive(const Entry& e) { return e.owner.IsNull() || Object::Resolve(e.owner) != nullptr; }
    uint64_t Add(ObjectId owner, Listener fn) {
        listeners_.push_back({++next_, owner, std::move(fn)});
        return next_;
    }

    std::vector<Entry> listeners_;
    uint64_t next_ = 0;
};

}  // namespace ash
