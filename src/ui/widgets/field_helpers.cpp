/*
 * Ties a slider or an input field to script callbacks that can be swapped at any time. Awake finds
 * the widget and registers listeners that look up the callback when an event arrives, so a
 * callback set later works without registering again. OnDestroy removes the listeners by the ids
 * stored in Awake, and the getters and setters use the same widget handle.
 */
#include "ui/widgets/field_helpers.h"

#include "engine/core/scene_object.h"

// ---- SliderHelper ------------------------------------------------------------------------------

void SliderHelper::Awake() {
    auto* s = GetComponent<ash::Slider>();
    slider = ash::Handle<ash::Slider>(s);
    if (!s) return;
    // Captures a handle instead of the bare pointer, so an event arriving after the helper is gone
    // finds null and calls nothing.
    listener_ = s->onValueChanged.AddListener([self = ash::Handle<SliderHelper>(this)](float v) {
        if (SliderHelper* h = self.Get(); h && h->action) h->action(v);
    });
}

void SliderHelper::OnDestroy() {
    if (ash::Slider* s = slider.Get(); s && listener_) s->onValueChanged.RemoveListener(listener_);
    // Zero stands for no listener, so a repeated call removes nothing.
    listener_ = 0;
}

void SliderHelper::SetSliderValue(float amont) {
    ash::Slider* s = slider.Get();
    if (!s) return;
    // Written so that NaN ends at 0 like any value below the range.
    const float v = amont > 1 ? 1.0f : (amont >= 0 ? amont : 0.0f);
    s->SetValue(v);
}

float SliderHelper::GetSliderValue() const {
    const ash::Slider* s = slider.Get();
    return s ? s->value() : 0.0f;
}

// ---- InputFieldHelper --------------------------------------------------------------------------

void InputFieldHelper::Awake() {
    auto* f = GetComponent<ash::InputField>();
    inputField = ash::Handle<ash::InputField>(f);
    if (!f) return;
    // Both listeners share this handle and read their own callback, so either one may be empty
    // without affecting the other.
    const ash::Handle<InputFieldHelper> self(this);
    changed_ = f->onValueChanged.AddListener([self](const std::string& text) {
        if (InputFieldHelper* h = self.Get(); h && h->action) h->action(text);
    });
    ended_ = f->onEndEdit.AddListener([self](const std::string& text) {
        if (InputFieldHelper* h = self.Get(); h && h->editEndAction) h->editEndAction(text);
    });
}

void InputFieldHelper::OnDestroy() {
    if (ash::InputField* f = inputField.Get()) {
        if (changed_) f->onValueChanged.RemoveListener(changed_);
        if (ended_) f->onEndEdit.RemoveListener(ended_);
    }
    changed_ = ended_ = 0;
}

std::string InputFieldHelper::GetInputFieldText() const {
    const ash::InputField* f = inputField.Get();
    return f ? f->text() : std::string();
}

void InputFieldHelper::SetInputFieldText(const std::string& text, const std::function<void()>& callback) {
    ash::InputField* f = inputField.Get();
    if (!f) return;
    f->SetText(text);
    if (callback) callback();
}
