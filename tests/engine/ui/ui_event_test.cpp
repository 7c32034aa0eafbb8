/*
 * Checks how UIEvent ties a listener to an owner object: the listener runs while the owner lives,
 * and is skipped and dropped once it is gone. Listeners write to a log or a counter, so the tests
 * can read which calls happened and in what order. A listener added without an owner is not
 * affected when owners die.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ui/ui_event.h"

namespace ash::test {
namespace {

struct Owner : Object {
    std::string* log = nullptr;
    void Hit(const std::string& what) { *log += what; }
};

TEST(UIEventOwner, ListenersStopAndAreDroppedWhenTheirOwnerIsGone) {
    std::string log;
    UIEvent<int> ev;
    auto a = std::make_unique<Owner>();
    auto b = std::make_unique<Owner>();
    a->log = b->log = &log;
    ev.AddListener([&](int v) { log += "free" + std::to_string(v) + " "; });
    // The raw pointer captured here is usable only because the event checks the owner before
    // calling.
    ev.AddListener(a.get(), [o = a.get()](int v) { o->Hit("a" + std::to_string(v) + " "); });
    ev.AddListener(Handle<Owner>(b.get()), [o = b.get()](int v) { o->Hit("b" + std::to_string(v) + " "); });
    EXPECT_EQ(ev.listenerCount(), 3u);
    ev.Invoke(1);
    EXPECT_EQ(log, "free1 a1 b1 ");

    a.reset();
    // A new object that reuses a's slot does not revive a's listener.
    auto c = std::make_unique<Owner>();
    c->log = &log;
    EXPECT_EQ(ev.listenerCount(), 2u);
    log.clear();
    ev.Invoke(2);
    EXPECT_EQ(log, "free2 b2 ");

    b.reset();
    log.clear();
    ev.Invoke(3);
    EXPECT_EQ(log, "free3 ");
    EXPECT_EQ(ev.listenerCount(), 1u);
}

TEST(UIEventOwner, AnEarlierListenerDestroyingALaterOwnerSkipsIt) {
    std::string log;
    UIEvent<> ev;
    auto victim = std::make_unique<Owner>();
    victim->log = &log;
    // Runs first and destroys the next listener's owner within the same Invoke, so owners must be
    // checked just before each call, not once up front.
    ev.AddListener([&] { victim.reset(); });
    ev.AddListener(victim.get(), [o = victim.get()] { o->Hit("late"); });
    ev.Invoke();
    EXPECT_EQ(log, "");
    EXPECT_EQ(ev.listenerCount(), 1u);
}

TEST(UIEventOwner, ANullOrGoneOwnerIsRefused) {
    UIEvent<> ev;
    int calls = 0;
    EXPECT_EQ(ev.AddListener(static_cast<const Object*>(nullptr), [&] { ++calls; }), 0u);
    Handle<Owner> gone;
    {
        Owner o;
        // The handle outlives the object, so it refers to nothing by the time it is used.
        gone = Handle<Owner>(&o);
    }
    EXPECT_EQ(ev.AddListener(gone, [&] { ++calls; }), 0u);
    ev.Invoke();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ev.listenerCount(), 0u);
    // Ids of bound listeners work with RemoveListener like any other.
    Owner o;
    const uint64_t id = ev.AddListener(&o, [&] { ++calls; });
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(ev.RemoveListener(id));
    ev.Invoke();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ash::test
