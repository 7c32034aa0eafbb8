// Script binding of SliderHelper and InputFieldHelper (globals of the same names).
//
//   local s = go:GetComponent("SliderHelper")
//   s:SetAction(function(value) ... end)
//   s:SetSliderValue(1.7)                 -- ends at 1
//   local f = go:GetComponent("InputFieldHelper")
//   f:SetAction(function(text) ... end)   -- every change
//   f:SetEditEndAction(function(text) ... end)
//   f:SetInputFieldText("hello", function() ... end)

#include <functional>
#include <string>

#include "script/bind/bind.h"
#include "ui/widgets/field_helpers.h"

ASH_BIND_MODULE(FieldHelpers) {
    reg.Class<SliderHelper, ash::Behaviour>("SliderHelper")
        .Method("SetAction", &SliderHelper::SetAction)
        .Method("SetSliderValue", &SliderHelper::SetSliderValue)
        .Method("GetSliderValue", &SliderHelper::GetSliderValue)
        .Property("slider", [](const SliderHelper& h) { return h.slider.Get(); });
    reg.Class<InputFieldHelper, ash::Behaviour>("InputFieldHelper")
        .Method("SetAction", &InputFieldHelper::SetAction)
        .Method("SetEditEndAction", &InputFieldHelper::SetEditEndAction)
        .Method("GetInputFieldText", &InputFieldHelper::GetInputFieldText)
        .Property("inputField", [](const InputFieldHelper& h) { return h.inputField.Get(); })
        .Method("SetInputFieldText",
                [](InputFieldHelper& h, const std::string& text, std::function<void()> callback) {
                    h.SetInputFieldText(text, callback);
                });
}
