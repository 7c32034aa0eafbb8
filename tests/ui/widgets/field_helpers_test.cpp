/*
 * Exercises the helpers that sit beside a Slider or an InputField on the same object and pass its
 * changes to a registered action. Each test builds its own scene, puts the control and its helper
 * on one object and records what the action hears. The control is then driven through the helper,
 * directly or by injected input, and the recorded sequence is compared in full, so a repeated or
 * missing call fails as well as a wrong value. Helpers on an object without a control are covered
 * too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/ui/selectable.h"
#include "ui/widgets/field_helpers.h"
#include "widgets_fixture.h"

namespace widgets_test {
namespace {

using ::testing::ElementsAre;

// The expected value is checked twice: as what the helper reads back and as the one value the
// action hears.
struct SliderCase {
    float set;
    float expected;
};

class SliderValue : public ::testing::TestWithParam<SliderCase> {};

TEST_P(SliderValue, SetSliderValueClampsToZeroOneAndTheChangeReachesTheAction) {
    WidgetScene ui;
    ash::SceneObject* o = ui.MakeImage("volume", ui.canvas, 0, 0, 300, 30)->sceneObject();
    auto* slider = o->AddComponent<ash::Slider>();
    // Starts at 0.5, without notifying, because no case ends there. A case that ended at the
    // starting value would be no change, and the action would hear nothing.
    slider->SetValue(0.5f, false);
    auto* helper = o->AddComponent<SliderHelper>();
    std::vector<float> heard;
    helper->SetAction([&](float v) { heard.push_back(v); });
    helper->SetSliderValue(GetParam().set);
    EXPECT_FLOAT_EQ(helper->GetSliderValue(), GetParam().expected);
    EXPECT_THAT(heard, ElementsAre(GetParam().expected));
}

// 1.7 and -0.3 come back to the nearer end, and 1 passes unchanged. NaN compares false with
// everything, so it can slip through a plain pair of comparisons; it has to end as 0.
INSTANTIATE_TEST_SUITE_P(Widgets, SliderValue,
                         ::testing::Values(SliderCase{1.7f, 1}, SliderCase{-0.3f, 0}, SliderCase{0.25f, 0.25f},
                                           SliderCase{1, 1}, SliderCase{std::numeric_limits<float>::quiet_NaN(), 0}));

TEST(SliderHelperTest, ForwardsTheSlidersOwnChangesAndStopsWithoutAnAction) {
    WidgetScene ui;
    ash::SceneObject* o = ui.MakeImage("volume", ui.canvas, 0, 0, 300, 30)->sceneObject();
    auto* slider = o->AddComponent<ash::Slider>();
    auto* helper = o->AddComponent<SliderHelper>();
    std::vector<float> heard;
    helper->SetAction([&](float v) { heard.push_back(v); });
    slider->SetValue(0.3f);
    slider->SetValue(0.3f);  // no change, no call
    // An empty action ends the forwarding but not the reading: 0.9 is not heard, yet
    // GetSliderValue returns it.
    helper->SetAction({});
    slider->SetValue(0.9f);
    EXPECT_THAT(heard, ElementsAre(0.3f));
    EXPECT_FLOAT_EQ(helper->GetSliderValue(), 0.9f);

    ash::SceneObject* bare = ui.MakeImage("bare", ui.canvas, 0, 100, 10, 10)->sceneObject();
    // Without a slider on the object, setting does nothing and the value reads as 0.
    auto* lonely = bare->AddComponent<SliderHelper>();
    lonely->SetSliderValue(0.5f);
    EXPECT_EQ(lonely->GetSliderValue(), 0);
}

TEST(InputFieldHelperTest, TypedTextAndTheEndOfEditingReachTheActions) {
    WidgetScene ui;
    ash::SceneObject* o = ui.MakeImage("name", ui.canvas, 0, 0, 300, 60)->sceneObject();
    auto* field = o->AddComponent<ash::InputField>();
    auto* helper = o->AddComponent<InputFieldHelper>();
    std::vector<std::string> changes, ends;
    helper->SetAction([&](const std::string& t) { changes.push_back(t); });
    helper->SetEditEndAction([&](const std::string& t) { ends.push_back(t); });
    ui.world.Step();

    ui.Down(kCentre);
    ui.Up(kCentre);  // the tap focuses the field
    ASSERT_TRUE(field->isFocused());
    // Text injected in one frame is reported as one change, so "ab" is heard whole and "c" then
    // gives "abc".
    ui.input.InjectText("ab");
    ui.world.Step();
    ui.input.InjectText("c");
    ui.world.Step();
    // Return ends the editing: the end action gets the complete text once, and no further change
    // is reported.
    ui.input.InjectKey(ash::KeyCode::Return, true);
    ui.world.Step();
    EXPECT_THAT(changes, ElementsAre("ab", "abc"));
    EXPECT_THAT(ends, ElementsAre("abc"));
    EXPECT_EQ(helper->GetInputFieldText(), "abc");
}

TEST(InputFieldHelperTest, SetInputFieldTextRaisesTheChangeThenCallsBack) {
    WidgetScene ui;
    ash::SceneObject* o = ui.MakeImage("name", ui.canvas, 0, 0, 300, 60)->sceneObject();
    // The limit cuts "hello" to "hell" before anyone sees it, so both the change and the text read
    // inside the callback are the shortened one.
    o->AddComponent<ash::InputField>()->characterLimit = 4;
    auto* helper = o->AddComponent<InputFieldHelper>();
    std::vector<std::string> order;
    helper->SetAction([&](const std::string& t) { order.push_back("changed " + t); });
    helper->SetInputFieldText("hello", [&] { order.push_back("done " + helper->GetInputFieldText()); });
    helper->SetInputFieldText("hell");  // the same text after the limit: no change, no callback given
    EXPECT_THAT(order, ElementsAre("changed hell", "done hell"));

    auto* lonely = ui.MakeImage("bare", ui.canvas, 0, 100, 10, 10)->sceneObject()->AddComponent<InputFieldHelper>();
    bool called = false;
    lonely->SetInputFieldText("x", [&] { called = true; });
    EXPECT_EQ(lonely->GetInputFieldText(), "");
    EXPECT_FALSE(called) << "without a field the operation ends without its callback";
}

}  // namespace
}  // namespace widgets_test
