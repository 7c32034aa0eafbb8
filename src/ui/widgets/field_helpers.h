#pragma once
// Forwarders from a slider or an input field on the same object to script callbacks.
//
// SliderHelper passes every value change of its slider to `action`; InputFieldHelper passes every
// text change of its input field to `action` and the text at the end of an edit to
// `editEndAction`. Both find their widget when they wake; without one their operations do
// nothing (the getters answer 0 and "").
//
// Threading: main thread only.

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/ui/selectable.h"

class SliderHelper : public ash::Behaviour {
    ASH_COMPONENT(SliderHelper)

public:
    /// The slider on the same object.
    ash::Handle<ash::Slider> slider;
    /// Receives each new value; may be empty.
    std::function<void(float)> action;

    /// Replaces `action` (an empty function clears it).
    void SetAction(std::function<void(float)> callback) { action = std::move(callback); }
    /// Sets the slider to `amont` clamped to 0..1; the change reaches `action`.
    void SetSliderValue(float amont);
    float GetSliderValue() const;

    void Awake() override;
    void OnDestroy() override;

private:
    uint64_t listener_ = 0;
};

class InputFieldHelper : public ash::Behaviour {
    ASH_COMPONENT(InputFieldHelper)

public:
    /// The input field on the same object.
    ash::Handle<ash::InputField> inputField;
    /// Receives the text on every change; may be empty.
    std::function<void(const std::string&)> action;
    /// Receives the text when editing ends; may be empty.
    std::function<void(const std::string&)> editEndAction;

    void SetAction(std::function<void(const std::string&)> callback) { action = std::move(callback); }
    void SetEditEndAction(std::function<void(const std::string&)> callback) { editEndAction = std::move(callback); }
    /// The field's text, or "" without a field.
    std::string GetInputFieldText() const;
    /// Sets the text (the change reaches `action`), then calls `callback` when it is set. Without
    /// a field nothing happens and `callback` is not called.
    void SetInputFieldText(const std::string& text, const std::function<void()>& callback = {});

    void Awake() override;
    void OnDestroy() override;

private:
    uint64_t changed_ = 0, ended_ = 0;
};
