/*
 * Feeds touches, keys and mouse events into an InputSystem and reads the result through the static
 * Input calls. Injected events wait in a queue until World::Step makes the next frame's state from
 * them, so each check follows a Step. A press and its release are never merged into one frame: the
 * later event waits, and those behind it wait too.
 */
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"

namespace ash::test {
namespace {

TEST(Input, TouchPhasesAdvanceFrameByFrame) {
    World world;
    InputSystem input(world);
    input.InjectTouch(3, TouchPhase::Began, {10, 20});
    world.Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    world.Step();
    // No event came for this finger, so the held touch turns Stationary by itself.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    input.InjectTouch(3, TouchPhase::Moved, {15, 26});
    world.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The change since the last position: (15, 26) - (10, 20) = (5, 6).
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(5, 6));
    input.InjectTouch(3, TouchPhase::Ended, {15, 26});
    world.Step();
    // An ended touch stays visible for this one frame, and the next Step removes it.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    world.Step();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_EQ(Input::GetTouch(5).fingerId, 0) << "out of range reads as an empty touch";
}

TEST(Input, EdgesArrivingTogetherAreSpreadOverFrames) {
    World world;
    InputSystem input(world);
    // A tap and a key stroke delivered between two frames.
    input.InjectTouch(0, TouchPhase::Began, {1, 1});
    input.InjectTouch(0, TouchPhase::Ended, {1, 1});
    input.InjectKey(KeyCode::Space, true);
    input.InjectKey(KeyCode::Space, false);
    // Frame 1 takes the touch's Began. Its Ended must wait, and so do both key events behind it.
    // Frame 2 takes Ended and the key press, and frame 3 the release.
    world.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Space)) << "events keep their order behind a deferred one";
    world.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    world.Step();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
    EXPECT_FALSE(Input::GetKey(KeyCode::Space));
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST(Input, KeyRepeatsCountAsPressesButNotAsNewEdges) {
    World world;
    InputSystem input(world);
    input.InjectKeyRepeat(KeyCode::Backspace);
    world.Step();
    EXPECT_EQ(input.GetKeyPresses(KeyCode::Backspace), 0) << "a repeat of a key that is not held is nothing";
    EXPECT_FALSE(Input::GetKey(KeyCode::Backspace));
    input.InjectKey(KeyCode::Backspace, true);
    input.InjectKeyRepeat(KeyCode::Backspace);  // behind the press in the same frame: not an edge, not deferred
    world.Step();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Backspace));
    // The press and the repeat count one each.
    EXPECT_EQ(input.GetKeyPresses(KeyCode::Backspace), 2);
    input.InjectKeyRepeat(KeyCode::Backspace);
    input.InjectKeyRepeat(KeyCode::Backspace);
    world.Step();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Backspace)) << "repeats make no new press edge";
    EXPECT_TRUE(Input::GetKey(KeyCode::Backspace));
    // Two repeats alone: the count starts again each frame and the held key adds nothing.
    EXPECT_EQ(input.GetKeyPresses(KeyCode::Backspace), 2);
    world.Step();
    EXPECT_EQ(input.GetKeyPresses(KeyCode::Backspace), 0);
    input.InjectKey(KeyCode::Backspace, false);
    world.Step();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Backspace));
}

TEST(Input, MouseButtonsWheelAndStrayEvents) {
    World world;
    InputSystem input(world);
    input.InjectTouch(9, TouchPhase::Moved, {1, 1});  // a finger never seen going down
    input.InjectMouseButton(0, true, {100, 50});
    input.InjectMouseWheel({0, 2});
    input.InjectMouseWheel({0, 1});
    input.InjectMouseButton(7, true, {0, 0});  // no such button
    world.Step();
    // The Moved event for finger 9 was dropped, because only Began creates a touch.
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::mousePosition(), Vector3(100, 50, 0));
    // Wheel movement within one frame adds up: 2 + 1 = 3. It reads zero again in the next frame.
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 3));
    // A held mouse button counts as a key here.
    EXPECT_TRUE(Input::anyKey());
    world.Step();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 0));
    input.InjectMouseButton(0, false, {100, 50});
    world.Step();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::anyKey());
}

// No InputSystem exists in this test, so the static calls must answer with neutral values. This
// also needs the systems of earlier tests to have detached when they were destroyed.
TEST(Input, NoSystemMeansNothingPressed) {
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetKey(KeyCode::Return));
    EXPECT_EQ(Input::inputString(), "");
}

}  // namespace
}  // namespace ash::test
