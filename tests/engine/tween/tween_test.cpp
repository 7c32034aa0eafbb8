/*
 * Runs tweens inside a real World and checks what they leave on transforms, captured variables and
 * callback counters. A test creates a tween, steps the World frame by frame so that the tween
 * manager advances it, and then compares the result with the value worked out for that many
 * frames. Expected numbers rest on the fixed frame length, so step counts and durations must
 * change together. The last test builds its Worlds by hand, because it needs a moment with none
 * and then two in a row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"

namespace ash::test {
namespace {

// Frames step 1/30 s on the World's virtual clock; a 1 s tween ends on its 30th update.
class TweenTest : public ::testing::Test {
protected:
    // The seed is fixed so that random shakes take the same path on each run. The first step comes
    // last, so tweens made by a test start with the frame after it.
    void SetUp() override {
        obj = world.CreateObject("Target");
        TweenManager::Current()->SetRandomSeed(7);
        world.Step();  // the manager's phase hook runs from this frame on
    }
    // Advances n frames, which is n/30 s before any time scale.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    Vector3 Local() const { return obj->transform()->localPosition(); }

    // Google Test builds a new fixture for each test, so each gets its own World and target. The
    // World creates obj; the fixture only keeps a pointer to it.
    World world;
    SceneObject* obj = nullptr;
};

// The tolerance absorbs the rounding of many added frame times. Final values are often compared
// with EXPECT_EQ instead, because a finished tween must land exactly on its end value.
void ExpectVec(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(TweenTest, LinearMoveAdvancesEachFrameAndCompletesOnceOnItsLastFrame) {
    int done = 0;
    Tween t = tween::LocalMove(obj->transform(), {3, 0, 0}, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++done; });
    Steps(15);
    ExpectVec(Local(), {1.5f, 0, 0});
    EXPECT_TRUE(t.IsActive());
    // 15 + 14 = 29 updates put the tween at 29/30 of its second, one short of completing.
    Steps(14);
    EXPECT_EQ(done, 0);
    Steps(1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Local(), Vector3(3, 0, 0));  // exactly the end value
    EXPECT_FALSE(t.IsActive());
    Steps(5);
    EXPECT_EQ(done, 1);
    // A finished tween must also leave the manager, not just report itself inactive.
    EXPECT_EQ(TweenManager::Find()->ActiveCount(), 0u);
}

TEST_F(TweenTest, KillStopsInPlaceWhileCompleteJumpsToTheEndAndCallsBack) {
    struct Case {
        bool complete;
        Vector3 expected;
        int callbacks;
    };
    // Both cases stop after 10 of 30 frames, when the linear move from 0 to 3 stands at 1. A plain
    // kill leaves it there without a callback; a completing kill jumps to 3 and calls back once.
    for (const Case& c : {Case{false, {1, 0, 0}, 0}, Case{true, {3, 0, 0}, 1}}) {
        SCOPED_TRACE(c.complete);
        // The previous case left the object elsewhere, and the tween takes its start from the
        // current position.
        obj->transform()->SetLocalPosition({});
        int done = 0;
        // SetEase also accepts a numeric code; 1 is linear.
        Tween t = tween::LocalMove(obj->transform(), {3, 0, 0}, 1.0f).SetEase(1).OnComplete([&] { ++done; });
        Steps(10);
        t.Kill(c.complete);
        EXPECT_FALSE(t.IsActive());
        ExpectVec(Local(), c.expected);
        // Runs well past the original end, to show that nothing moves the object or calls back
        // later.
        Steps(30);
        ExpectVec(Local(), c.expected);
        EXPECT_EQ(done, c.callbacks);
        t.Kill(true);  // an ended tween ignores further calls
        EXPECT_EQ(done, c.callbacks);
    }
}

TEST_F(TweenTest, DefaultEaseIsOutQuadAndZeroDurationCompletesOnTheFirstUpdate) {
    tween::LocalMove(obj->transform(), {4, 0, 0}, 1.0f);
    // Half of the second gives 4 * 0.75 = 3 with out-quad, where a linear tween would give 2.
    Steps(15);
    EXPECT_NEAR(Local().x, 4 * EaseValue(Ease::OutQuad, 0.5f), 1e-4f);

    SceneObject* other = world.CreateObject("Other");
    int done = 0;
    tween::Scale(other->transform(), {2, 2, 2}, 0.0f).OnComplete([&] { ++done; });
    EXPECT_EQ(done, 0);  // nothing happens before the tween phase
    Steps(1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(other->transform()->localScale(), Vector3(2, 2, 2));
}

TEST_F(TweenTest, DelayHoldsTheStartAndReadsItWhenPlayBegins) {
    Tween t = tween::LocalMove(obj->transform(), {2, 0, 0}, 1.0f).SetEase(Ease::Linear).SetDelay(0.5f);
    Steps(10);
    // Frame 10 falls inside the 15-frame delay. Half of the play time later x is 1.5, midway from
    // 1 to 2; a start read at creation would have given 1.
    obj->transform()->SetLocalPosition({1, 0, 0});  // moved during the delay: becomes the start
    Steps(5);
    ExpectVec(Local(), {1, 0, 0});
    Steps(15);
    ExpectVec(Local(), {1.5f, 0, 0});
    // Elapsed leaves the delay out: 30 frames have passed, but only 15 of them were play time.
    EXPECT_NEAR(t.Elapsed(), 0.5f, 1e-4f);
    Steps(15);
    EXPECT_EQ(Local(), Vector3(2, 0, 0));
}

TEST_F(TweenTest, LoopsRestartOrYoyoAndEndOnTheRightSide) {
    // One loop setup and where it must stand on the way and at its end. Loops counts whole cycles,
    // so a yoyo's trip back is a cycle of its own.
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        float atOneAndAHalf;  // x after 1.5 s of a 1 s cycle from 0 to 1
        float final;
        int framesToEnd;
    };
    const Case cases[] = {
        {"restart x3", 3, LoopType::Restart, 0.5f, 1.0f, 90},
        {"yoyo x2", 2, LoopType::Yoyo, 0.5f, 0.0f, 60},
        {"yoyo x3", 3, LoopType::Yoyo, 0.5f, 1.0f, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        obj->transform()->SetLocalPosition({});
        int done = 0;
        Tween t = tween::LocalMove(obj->transform(), {1, 0, 0}, 1.0f)
                      .SetEase(Ease::Linear)
                      .SetLoops(c.loops, c.type)
                      .OnComplete([&] { ++done; });
        // 36 frames are 1.2 s, so 0.2 into the second cycle: restart shows 0.2 and yoyo, on its
        // way back, 0.8. The later check at 1.5 s reads 0.5 for both and cannot tell them apart.
        Steps(36);
        EXPECT_NEAR(Local().x, c.type == LoopType::Yoyo ? 0.8f : 0.2f, 1e-4f);
        Steps(9);
        EXPECT_NEAR(Local().x, c.atOneAndAHalf, 1e-4f);
        // 36 + 9 = 45 frames have run, and this stops one frame before the end: for 90 frames it
        // steps 44 and arrives at 89.
        Steps(c.framesToEnd - 45 - 1);
        EXPECT_TRUE(t.IsActive());
        Steps(1);
        EXPECT_FALSE(t.IsActive());
        EXPECT_EQ(done, 1);
        // An even number of yoyo cycles finishes back at the start, an odd number at the target.
        EXPECT_FLOAT_EQ(Local().x, c.final);
    }

    obj->transform()->SetLocalPosition({});
    // A loop count of -1 repeats without end. The 300 frames are 10 s, or 20 cycles of 0.5 s.
    Tween forever = tween::LocalMove(obj->transform(), {1, 0, 0}, 0.5f).SetLoops(-1, LoopType::Yoyo);
    Steps(300);
    EXPECT_TRUE(forever.IsActive());
    forever.Kill();
}

TEST_F(TweenTest, DestroyedTargetEndsItsTweensWithoutCallbacks) {
    SceneObject* doomed = world.CreateObject("Doomed");
    float value = 0;
    int done = 0;
    Tween move = tween::Move(doomed->transform(), {5, 5, 0}, 1.0f).OnComplete([&] { ++done; });
    // A tween built from a getter and a setter knows no object, so SetTarget ties its life to one
    // by id.
    Tween linked = tween::To([&] { return value; }, [&](float v) { value = v; }, 10.0f, 1.0f)
                       .SetTarget(doomed->Id())
                       .OnComplete([&] { ++done; });
    Steps(3);
    Destroy(doomed);
    Steps(2);
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(linked.IsActive());
    // The float outlives the object, so writing to it would still work. That it stays put shows
    // that the link to the target ended the tween.
    const float frozen = value;
    Steps(40);
    EXPECT_EQ(value, frozen);
    EXPECT_EQ(done, 0);

    // Completing a tween whose object went away this frame runs the callback and touches nothing.
    SceneObject* gone = world.CreateObject("Gone");
    Tween late = tween::Scale(gone->transform(), {2, 2, 2}, 1.0f).OnComplete([&] { ++done; });
    DestroyImmediate(gone);
    // No frame runs between the destruction and this call, so the manager has not yet dropped the
    // tween and it can still complete. The count was 0 before, so the 1 comes from here.
    late.Kill(true);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, CallbacksMayStartKillAndRestartTweens) {
    // Callbacks append their number as they run. 99 belongs to the tween that gets killed, so it
    // must not show up.
    std::vector<int> order;
    Tween second;
    SceneObject* other = world.CreateObject("Other");
    Tween victim = tween::Scale(other->transform(), {3, 3, 3}, 1.0f).OnComplete([&] { order.push_back(99); });
    // 0.1 s is three frames, so the callback runs inside the third step, while the manager is busy
    // updating. Killing and creating tweens at that point must not upset its pass over them.
    tween::LocalMove(obj->transform(), {1, 0, 0}, 0.1f).OnComplete([&] {
        order.push_back(1);
        victim.Kill();
        // Same kind on the same object, started from the callback: it begins next frame.
        second = tween::LocalMove(obj->transform(), {0, 0, 0}, 0.1f).SetEase(1).OnComplete([&] { order.push_back(2); });
    });
    Steps(3);
    ASSERT_THAT(order, ::testing::ElementsAre(1));
    EXPECT_TRUE(second.IsActive());
    EXPECT_FALSE(victim.IsActive());
    // Had the new linear tween been updated in the frame that created it, x would already be down
    // to about 0.67.
    ExpectVec(Local(), {1, 0, 0});  // the new tween has not moved yet
    Steps(3);
    EXPECT_THAT(order, ::testing::ElementsAre(1, 2));
    EXPECT_EQ(Local(), Vector3(0, 0, 0));
}

TEST_F(TweenTest, RotationModesTakeTheShortWayOrTheLiteralAngles) {
    tween::LocalRotate(obj->transform(), {0, 0, 90}, 1.0f).SetEase(Ease::Linear);
    Steps(15);
    EXPECT_NEAR(obj->transform()->localEulerAngles().z, 45, 1e-2f);
    Steps(15);
    EXPECT_NEAR(obj->transform()->localEulerAngles().z, 90, 1e-2f);

    obj->transform()->SetLocalRotation(Quaternion::identity());
    tween::Rotate(obj->transform(), {0, 0, 270}, 1.0f).SetEase(Ease::Linear);  // short way: -90
    Steps(15);
    // Halfway along the short way is -45 degrees, which reads back as 315. The long way would read
    // 135.
    EXPECT_NEAR(obj->transform()->eulerAngles().z, 315, 1e-2f);
    // Lets the tween finish, so that it does not fight the next one over the same rotation.
    Steps(15);

    obj->transform()->SetLocalRotation(Quaternion::identity());
    // 360 degrees is the same orientation as 0, so the short way would not turn at all.
    // FastBeyond360 follows the angles as given and stands at 180 halfway.
    tween::LocalRotate(obj->transform(), {0, 0, 360}, 1.0f, RotateMode::FastBeyond360).SetEase(Ease::Linear);
    Steps(15);
    EXPECT_NEAR(obj->transform()->localEulerAngles().z, 180, 1e-2f);
    Steps(15);
}

TEST_F(TweenTest, ShakeStaysWithinStrengthVariesAndEndsWhereItStarted) {
    const Vector3 start{2, 3, 0};
    const Vector3 strength{0.6f, 0.6f, 0};
    obj->transform()->SetPosition(start);
    int done = 0;
    // The duration is ten frame lengths: the nine updates in the loop fall inside the shake and
    // the tenth ends it.
    Tween t = tween::ShakePosition(obj->transform(), 10 * 0.033333335f, strength, 50, 90).OnComplete([&] { ++done; });
    t.SetEase(Ease::InBack);  // ignored: shakes follow their own path
    std::vector<Vector3> seen;
    for (int i = 0; i < 9; ++i) {
        world.Step();
        Vector3 off = obj->transform()->position() - start;
        EXPECT_LE(std::abs(off.x), strength.x + 1e-4f);
        EXPECT_LE(std::abs(off.y), strength.y + 1e-4f);
        // An axis with zero strength must not move.
        EXPECT_FLOAT_EQ(off.z, 0);
        seen.push_back(off);
    }
    // An object standing still would pass the bounds above, so this asks for real movement between
    // the first frames.
    EXPECT_GT(Vector3::Distance(seen[0], seen[1]) + Vector3::Distance(seen[1], seen[2]), 0.1f);
    world.Step();
    EXPECT_EQ(done, 1);
    ExpectVec(obj->transform()->position(), start, 1e-5f);

    // A rotation shake returns to its rotation too.
    obj->transform()->SetRotation(Quaternion::Euler(0, 0, 30));
    tween::ShakeRotation(obj->transform(), 0.5f, {0, 0, 20}, 20);
    // The shake lasts 15 frames: 8 land in the middle of it, 16 are past its end.
    Steps(8);
    EXPECT_GT(Quaternion::Angle(obj->transform()->rotation(), Quaternion::Euler(0, 0, 30)), 0.01f);
    Steps(8);
    EXPECT_NEAR(Quaternion::Angle(obj->transform()->rotation(), Quaternion::Euler(0, 0, 30)), 0, 1e-2f);
}

// Getter and setter pairs drive plain variables here. The tweens capture them by reference, so the
// variables must live as long as the tweens run.
TEST_F(TweenTest, AccessorTweensDriveFloatsColoursAndAlphaOnly) {
    float fill = 0.2f;
    Color tint{1, 0, 0, 1};
    Color faded{0.3f, 0.4f, 0.5f, 1};
    tween::To([&] { return fill; }, [&](float v) { fill = v; }, 1.0f, 1.0f).SetEase(Ease::Linear);
    tween::To([&] { return tint; }, [&](Color c) { tint = c; }, Color{0, 0, 1, 0}, 1.0f).SetEase(Ease::Linear);
    tween::ToAlpha([&] { return faded; }, [&](Color c) { faded = c; }, 0.0f, 1.0f).SetEase(Ease::Linear);
    Steps(15);
    // Halfway from 0.2 to 1 is 0.2 + 0.8 * 0.5 = 0.6.
    EXPECT_NEAR(fill, 0.6f, 1e-5f);
    EXPECT_NEAR(tint.r, 0.5f, 1e-5f);
    EXPECT_NEAR(tint.b, 0.5f, 1e-5f);
    EXPECT_NEAR(tint.a, 0.5f, 1e-5f);
    // This works only if the alpha tween reads the colour again for each write and does not put
    // back one saved at the start.
    faded.g = 0.9f;  // a colour change made elsewhere survives an alpha tween
    Steps(15);
    EXPECT_EQ(fill, 1.0f);
    EXPECT_EQ(tint, (Color{0, 0, 1, 0}));
    EXPECT_EQ(faded, (Color{0.3f, 0.9f, 0.5f, 0}));
}

TEST_F(TweenTest, TimeScalePauseAndKillAll) {
    float scaled = 0, unscaled = 0, paused = 0;
    tween::To([&] { return scaled; }, [&](float v) { scaled = v; }, 1.0f, 1.0f).SetEase(Ease::Linear);
    tween::To([&] { return unscaled; }, [&](float v) { unscaled = v; }, 1.0f, 1.0f)
        .SetEase(Ease::Linear)
        .SetIgnoreTimeScale();
    Tween p = tween::To([&] { return paused; }, [&](float v) { paused = v; }, 1.0f, 1.0f).SetEase(Ease::Linear);
    // At half speed 15 frames give 0.25 s of scaled time, while the tween that ignores the scale
    // gets the full 0.5 s.
    Time::SetTimeScale(0.5f);
    p.Pause();
    Steps(15);
    EXPECT_NEAR(scaled, 0.25f, 1e-4f);
    EXPECT_NEAR(unscaled, 0.5f, 1e-4f);
    EXPECT_EQ(paused, 0.0f);
    EXPECT_FALSE(p.IsPlaying());
    p.Play();
    // Three frames at half speed are 0.05 s. The time spent paused is not caught up.
    Steps(3);
    EXPECT_NEAR(paused, 0.05f, 1e-4f);
    Time::SetTimeScale(1);
    // None of the three has reached its second yet, so all are counted and jump to their ends.
    EXPECT_EQ(TweenManager::Find()->KillAll(true), 3);
    EXPECT_EQ(scaled, 1.0f);
    EXPECT_EQ(paused, 1.0f);
}

TEST(TweenWithoutWorld, HandlesAreInertAndCreationIsRefused) {
    float v = 0;
    // No World exists yet, so there is no manager to take the tween. The caller still gets a
    // handle that can be used, only an inactive one.
    Tween t = tween::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
    EXPECT_FALSE(t.IsActive());
    t.SetEase(Ease::Linear).Kill(true);
    Tween stale;
    {
        World w;
        stale = tween::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
        EXPECT_TRUE(stale.IsActive());
    }
    World next;  // a handle from an earlier World never reaches this World's tweens
    Tween fresh = tween::To([&] { return v; }, [&](float x) { v = x; }, 2.0f, 1.0f);
    EXPECT_FALSE(stale.IsActive());
    EXPECT_TRUE(fresh.IsActive());
    // Both are the first tween of their World, so a bare position in the manager would not tell
    // the two handles apart.
    EXPECT_NE(stale, fresh);
}

}  // namespace
}  // namespace ash::test
