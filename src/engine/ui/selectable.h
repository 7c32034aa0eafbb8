#pragma once
// Interactive widgets: buttons, toggles, sliders and input fields. Main thread only.

#include <string>

#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_event.h"

namespace ash {

/// Tints of a selectable's target graphic per state.
struct ColorBlock {
    Color normalColor = Color::white();
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
};

/// Base of the widgets that react to pointers. The state tint goes to `targetGraphic` (its
/// `stateTint`, so the graphic's own colour is left alone).
class Selectable : public Behaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler {
public:
    static constexpr const char* kTypeName = "Selectable";
    const char* TypeName() const override { return kTypeName; }

    Handle<Graphic> targetGraphic;
    ColorBlock colors;

    bool interactable() const { return interactable_; }
    void SetInteractable(bool on);
    /// Interactable and not under a non-interactable canvas group.
    bool IsInteractable() const;
    bool isPointerDown() const { return down_; }

    void OnPointerEnter(PointerEventData&) override;
    void OnPointerExit(PointerEventData&) override;
    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    void RefreshTint();

private:
    bool interactable_ = true;
    bool down_ = false, inside_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
    ASH_COMPONENT(Button)

public:
    /// Raised on a click while the button is interactable.
    UIEvent<> onClick;
    void OnPointerClick(PointerEventData&) override;
    /// Clicks the button from code (as a tap would).
    void Press();
};

class Toggle;

/// Keeps at most one of its toggles on (exactly one unless switching off is allowed).
class ToggleGroup : public Behaviour {
    ASH_COMPONENT(ToggleGroup)

public:
    bool allowSwitchOff = false;
    void NotifyToggleOn(Toggle& toggle);
    void Register(Toggle* t);
    void Unregister(Toggle* t);
    bool AnyTogglesOn() const;
    void SetAllTogglesOff();

private:
    std::vector<Handle<Toggle>> toggles_;
};

class Toggle : public Selectable, public IPointerClickHandler {
    ASH_COMPONENT(Toggle)

public:
    /// The check mark shown while on (shown or hidden by its enabled flag).
    Handle<Graphic> graphic;
    UIEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    /// Changes the state; raises onValueChanged when it changes (unless `notify` is false).
    void SetIsOn(bool on, bool notify = true);
    Handle<ToggleGroup> group() const { return group_; }
    void SetGroup(ToggleGroup* g);

    void OnPointerClick(PointerEventData&) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void ShowGraphic();
    bool isOn_ = true;
    Handle<ToggleGroup> group_;
};

enum class SliderDirection : uint8_t { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
    ASH_COMPONENT(Slider)

public:
    /// The fill area's child that grows with the value (its anchors are set).
    Handle<RectTransform> fillRect;
    /// The handle moved along the slider (its anchors are set).
    Handle<RectTransform> handleRect;
    SliderDirection direction = SliderDirection::LeftToRight;
    float minValue = 0, maxValue = 1;
    bool wholeNumbers = false;
    UIEvent<float> onValueChanged;

    float value() const { return value_; }
    /// Clamped to min..max (and rounded with wholeNumbers); raises onValueChanged on change.
    void SetValue(float v, bool notify = true);
    float normalizedValue() const;
    void SetNormalizedValue(float v);

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }

private:
    void UpdateFromPointer(const PointerEventData& e);
    void UpdateVisuals();
    float value_ = 0;
};

enum class InputContentType : uint8_t { Standard = 0, IntegerNumber = 1, DecimalNumber = 2, Alphanumeric = 3, Password = 4 };
enum class InputLineType : uint8_t { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };

/// A text box. A click focuses it; typed text (InputSystem's input string), backspace and
/// return edit it while focused; return (single line), escape or focus moving away end the edit.
class InputField : public Selectable,
                   public IPointerClickHandler,
                   public IUpdateSelectedHandler,
                   public IDeselectHandler,
                   public ISelectHandler {
    ASH_COMPONENT(InputField)

public:
    /// The text that shows the content (and a placeholder shown while it is empty).
    Handle<Text> textComponent;
    Handle<Graphic> placeholder;
    /// Maximum characters (code points); 0 for no limit.
    int characterLimit = 0;
    InputContentType contentType = InputContentType::Standard;
    InputLineType lineType = InputLineType::SingleLine;
    char asteriskChar = '*';
    UIEvent<const std::string&> onValueChanged;
    UIEvent<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    /// Text the input method is composing while the field is focused: shown after the content
    /// (not in password fields), not part of text() until committed.
    const std::string& composition() const { return composition_; }
    /// Sets the content (filtered and cut to the limit); raises onValueChanged on change.
    void SetText(std::string value);
    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();
    /// Where the caret is on the screen (pixels): after the shown text on the label's line, as
    /// tall as the label. False when the field has no label on a drawn canvas.
    bool CaretScreenRect(Rect& out) const;

    void OnPointerClick(PointerEventData&) override;
    void OnUpdateSelected() override;
    void OnSelect() override {}
    void OnDeselect() override { DeactivateInputField(); }
    void Start() override { UpdateLabel(); }

private:
    std::string Filter(const std::string& in) const;
    void UpdateLabel();
    std::string text_;
    std::string composition_;
    bool focused_ = false;
};

}  // namespace ash
