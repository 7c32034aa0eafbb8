/*
 * Implements the interactive controls: the shared tint and interactable state, and on top of it
 * buttons, toggles with exclusive groups, sliders and text fields. Pointer handlers check that the
 * control is interactable, then go through the same setters that code calls. Those setters
 * normalise the value, refresh the visuals and then raise the event, so listeners see finished
 * state. Toggles and their group call each other, which makes the order of state changes matter
 * there. A text field edits only while focused, polling the input system from OnUpdateSelected.
 */
#include "engine/ui/selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/input/input.h"
#include "engine/render/font_cache.h"
#include "engine/ui/canvas.h"

namespace ash {

// ---- Selectable -------------------------------------------------------------------------------

void Selectable::SetInteractable(bool on) {
    interactable_ = on;
    RefreshTint();
}

bool Selectable::IsInteractable() const {
    if (!interactable_) return false;
    // The walk starts at the object itself. A group's own flag is tested before ignoreParentGroups
    // ends the walk, so such a group can still block its children.
    for (SceneObject* o = sceneObject(); o; o = o->parent()) {
        auto* g = o->GetComponent<CanvasGroup>();
        if (g && g->enabled()) {
            if (!g->interactable) return false;
            if (g->ignoreParentGroups) break;
        }
    }
    return true;
}

void Selectable::RefreshTint() {
    Graphic* g = targetGraphic.Get();
    if (!g) return;
    Color c = colors.normalColor;
    // Disabled wins over pressed, and pressed over highlighted.
    if (!IsInteractable()) c = colors.disabledColor;
    else if (down_) c = colors.pressedColor;
    else if (inside_) c = colors.highlightedColor;
    const float m = colors.colorMultiplier;
    // Each channel is capped at 1, alpha included: 0.8 with a multiplier of 1.5 gives 1, not 1.2.
    g->stateTint = {std::min(1.0f, c.r * m), std::min(1.0f, c.g * m), std::min(1.0f, c.b * m), std::min(1.0f, c.a * m)};
}

void Selectable::OnPointerEnter(PointerEventData&) {
    inside_ = true;
    RefreshTint();
}
void Selectable::OnPointerExit(PointerEventData&) {
    inside_ = false;
    RefreshTint();
}
void Selectable::OnPointerDown(PointerEventData&) {
    if (!IsInteractable()) return;
    down_ = true;
    RefreshTint();
}
void Selectable::OnPointerUp(PointerEventData&) {
    // Cleared without an interactable check, so a control disabled during a press does not stay
    // pressed.
    down_ = false;
    RefreshTint();
}
void Selectable::OnEnable() { RefreshTint(); }
void Selectable::OnDisable() {
    // Forgets the pointer state, so the control does not come back looking pressed or highlighted.
    down_ = inside_ = false;
    RefreshTint();
}

// ---- Button -----------------------------------------------------------------------------------

void Button::OnPointerClick(PointerEventData&) { Press(); }

void Button::Press() {
    // Checked here and not in the click handler, so presses made from code obey the same rule.
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

// ---- Toggle and ToggleGroup --------------------------------------------------------------------

void ToggleGroup::Register(Toggle* t) {
    // A toggle can register from both SetGroup and OnEnable, so repeats are ignored.
    for (auto& h : toggles_)
        if (h.Get() == t) return;
    toggles_.emplace_back(t);
}
void ToggleGroup::Unregister(Toggle* t) {
    // Handles that no longer resolve are dropped in the same sweep.
    toggles_.erase(std::remove_if(toggles_.begin(), toggles_.end(), [&](const Handle<Toggle>& h) {
                       return !h.Get() || h.Get() == t;
                   }),
                   toggles_.end());
}
void ToggleGroup::NotifyToggleOn(Toggle& on) {
    // Loops over a copy because SetIsOn raises events whose listeners may change the list. The
    // toggle passed in must already be on and registered, or a group that forbids switching off
    // would keep the last of the others on.
    for (auto& h : std::vector<Handle<Toggle>>(toggles_))
        if (Toggle* t = h.Get(); t && t != &on && t->isOn()) t->SetIsOn(false);
}
bool ToggleGroup::AnyTogglesOn() const {
    for (auto& h : toggles_)
        if (Toggle* t = h.Get(); t && t->isOn()) return true;
    return false;
}
void ToggleGroup::SetAllTogglesOff() {
    const bool keep = allowSwitchOff;
    // Without this the last toggle would refuse to go off. The setting is restored after the loop,
    // so listeners run while it is still true.
    allowSwitchOff = true;
    for (auto& h : std::vector<Handle<Toggle>>(toggles_))
        if (Toggle* t = h.Get()) t->SetIsOn(false);
    allowSwitchOff = keep;
}

void Toggle::SetGroup(ToggleGroup* g) {
    if (ToggleGroup* old = group_.Get()) old->Unregister(this);
    group_ = Handle<ToggleGroup>(g);
    // An inactive toggle only stores the group; OnEnable registers it later.
    if (g && isActiveAndEnabled()) {
        g->Register(this);
        if (isOn_) g->NotifyToggleOn(*this);
    }
}

void Toggle::SetIsOn(bool on, bool notify) {
    if (on == isOn_) return;
    ToggleGroup* g = group_.Get();
    // The last toggle of a group that forbids switching off stays on.
    if (!on && g && !g->allowSwitchOff && isActiveAndEnabled()) {
        // Switched off for the moment so that AnyTogglesOn looks at the other toggles only, then
        // restored before the decision.
        isOn_ = false;
        const bool other = g->AnyTogglesOn();
        isOn_ = true;
        if (!other) return;
    }
    isOn_ = on;
    // Runs after isOn_ is set, which lets the others switch off. Their change events therefore
    // come before this toggle's own.
    if (on && g && isActiveAndEnabled()) g->NotifyToggleOn(*this);
    ShowGraphic();
    if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::ShowGraphic() {
    if (Graphic* gr = graphic.Get()) gr->SetEnabled(isOn_);
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    SetIsOn(!isOn_);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = group_.Get()) {
        g->Register(this);
        // A toggle that is enabled while on takes over from whichever one was on in the group.
        if (isOn_) g->NotifyToggleOn(*this);
    }
    ShowGraphic();
}

void Toggle::OnDisable() {
    Selectable::OnDisable();
    // Leaves the group's list but keeps group_, so OnEnable can join again.
    if (ToggleGroup* g = group_.Get()) g->Unregister(this);
}

// ---- Slider -----------------------------------------------------------------------------------

void Slider::SetValue(float v, bool notify) {
    // The limits are sorted because clamp needs them in order, while a slider may run from a high
    // minValue to a low maxValue.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    if (v == value_) {
        // The value is unchanged, but the range or direction may not be, so the visuals are
        // refreshed without an event.
        UpdateVisuals();
        return;
    }
    value_ = v;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(value_);
}

float Slider::normalizedValue() const {
    if (maxValue == minValue) return 0;
    // Works for a reversed range too: value 25 from 100 to 0 gives -75 / -100 = 0.75.
    return Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float v) { SetValue(minValue + (maxValue - minValue) * Clamp01(v)); }

void Slider::UpdateVisuals() {
    const float n = normalizedValue();
    const bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    const int axis = (direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft) ? 0 : 1;
    auto set = [&](RectTransform* rt, bool fill) {
        if (!rt) return;
        Vector2 mn = rt->anchorMin(), mx = rt->anchorMax();
        float* lo = axis == 0 ? &mn.x : &mn.y;
        float* hi = axis == 0 ? &mx.x : &mx.y;
        // Only anchors along the slider's axis change, so the parts follow their parent's size. At
        // n = 0.3 a reversed fill spans 0.7 to 1 and the handle sits at 0.7.
        if (fill) {
            *lo = reverse ? 1 - n : 0;
            *hi = reverse ? 1 : n;
        } else {
            *lo = *hi = reverse ? 1 - n : n;
        }
        rt->SetAnchorMin(mn);
        rt->SetAnchorMax(mx);
    };
    set(fillRect.Get(), true);
    set(handleRect.Get(), false);
}

void Slider::UpdateFromPointer(const PointerEventData& e) {
    auto* rt = dynamic_cast<RectTransform*>(transform());
    Vector2 local;
    if (!rt || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, e.position, local)) return;
    const Rect r = rt->rect();
    const bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    // r.x is the left edge relative to the pivot: in a rectangle 200 wide with a centred pivot,
    // local x 50 gives (50 + 100) / 200 = 0.75, or 0.25 from right to left. A rectangle without
    // size gives 0 before any reversal.
    float n = horizontal ? (r.width > 0 ? (local.x - r.x) / r.width : 0) : (r.height > 0 ? (local.y - r.y) / r.height : 0);
    if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom) n = 1 - n;
    SetNormalizedValue(n);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (IsInteractable()) UpdateFromPointer(e);
}

void Slider::OnDrag(PointerEventData& e) {
    // The pointer may leave the slider during a drag; SetNormalizedValue clamps the result to the
    // ends.
    if (IsInteractable()) UpdateFromPointer(e);
}

// ---- InputField -------------------------------------------------------------------------------

std::string InputField::Filter(const std::string& in) const {
    std::string out;
    size_t i = 0, count = 0;
    bool dot = false;
    while (i < in.size()) {
        const size_t start = i;
        // Decoding moves i past the sequence, so start to i covers the bytes to copy.
        const uint32_t cp = DecodeUtf8(in, i);
        // The limit counts characters kept so far, not bytes or rejected characters.
        if (characterLimit > 0 && static_cast<int>(count) >= characterLimit) break;
        bool ok = true;
        switch (contentType) {
            // The minus test looks at the output, not the input, so "a-5" becomes "-5".
            case InputContentType::IntegerNumber: ok = (cp >= '0' && cp <= '9') || (cp == '-' && out.empty()); break;
            case InputContentType::DecimalNumber:
                ok = (cp >= '0' && cp <= '9') || (cp == '-' && out.empty()) || (cp == '.' && !dot);
                // Later dots are dropped while the digits after them stay: "1.2.3" becomes "1.23".
                if (cp == '.') dot = true;
                break;
            case InputContentType::Alphanumeric:
                ok = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
                break;
            default: break;
        }
        if (lineType == InputLineType::SingleLine && (cp == '\n' || cp == '\r')) ok = false;
        if (!ok) continue;
        out.append(in, start, i - start);
        ++count;
    }
    return out;
}

void InputField::SetText(std::string value) {
    std::string v = Filter(value);
    // The filtered text is compared, so typing a rejected character raises no event.
    if (v == text_) {
        UpdateLabel();
        return;
    }
    text_ = std::move(v);
    UpdateLabel();
    onValueChanged.Invoke(text_);
}

void InputField::UpdateLabel() {
    if (Text* t = textComponent.Get()) {
        if (contentType == InputContentType::Password) {
            // Counts characters rather than bytes, so an accented letter of two bytes shows one
            // mask character.
            size_t n = 0, i = 0;
            while (i < text_.size()) {
                DecodeUtf8(text_, i);
                ++n;
            }
            t->text.assign(n, asteriskChar);
        } else {
            t->text = text_ + composition_;
        }
    }
    // Text still being composed hides the placeholder too, although it is not yet part of text_.
    if (Graphic* p = placeholder.Get()) p->SetEnabled(text_.empty() && composition_.empty());
}

void InputField::ActivateInputField() {
    if (!IsInteractable()) return;
    focused_ = true;
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() != sceneObject())
        es->SetSelectedGameObject(sceneObject());
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    // Cleared before the event, so a listener that calls this again returns at once and the end of
    // the edit is raised once.
    focused_ = false;
    if (InputSystem* in = InputSystem::Current()) in->SetTextInputRect(std::nullopt);
    if (!composition_.empty()) {
        composition_.clear();
        UpdateLabel();
    }
    onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

void InputField::OnUpdateSelected() {
    if (!focused_) return;
    InputSystem* in = InputSystem::Current();
    if (!in) return;
    // Deletions and typed text gather in a copy, so together they cause one SetText and at most
    // one change event.
    std::string t = text_;
    // A held Backspace keeps deleting at the system's repeat rate.
    for (int n = in->GetKeyPresses(KeyCode::Backspace); n > 0 && !t.empty(); --n) {
        // Remove one whole UTF-8 sequence.
        size_t cut = t.size() - 1;
        while (cut > 0 && (static_cast<uint8_t>(t[cut]) & 0xC0) == 0x80) --cut;
        // For a two-byte letter C3 A9, cut steps back from A9 to C3 and both bytes go.
        t.erase(cut);
    }
    t += in->inputString();
    if (in->compositionString() != composition_) {
        composition_ = in->compositionString();
        // When the text changed as well, the SetText below refreshes the label.
        if (t == text_) UpdateLabel();
    }
    if (t != text_) SetText(t);
    const bool submit = in->GetKeyDown(KeyCode::Return);
    // The newline goes through SetText, so the character limit applies to it. In the other line
    // types Return ends the edit, as Escape does.
    if (submit && lineType == InputLineType::MultiLineNewline) SetText(text_ + "\n");
    else if (submit || in->GetKeyDown(KeyCode::Escape)) DeactivateInputField();
    // The input method's candidate window follows the caret.
    Rect caret;
    // Focus is tested again because the steps above may have ended the edit and withdrawn the
    // rectangle.
    if (focused_ && CaretScreenRect(caret)) in->SetTextInputRect(caret);
}

bool InputField::CaretScreenRect(Rect& out) const {
    const Text* label = textComponent.Get();
    const RectTransform* rt = label ? label->rectTransform() : nullptr;
    const Canvas* canvas = label ? label->canvas() : nullptr;
    if (!rt || !canvas) return false;
    Vector3 corners[4];  // bottom-left, top-left, top-right, bottom-right
    rt->GetWorldCorners(corners);
    const Camera* cam = canvas->eventCamera();
    const Vector2 lo = RectTransformUtility::WorldToScreenPoint(cam, corners[0]);
    const Vector2 hi = RectTransformUtility::WorldToScreenPoint(cam, corners[2]);
    // Sorted because the projected corners may come out swapped, for example when the label is
    // mirrored.
    const float x0 = std::min(lo.x, hi.x), x1 = std::max(lo.x, hi.x), y0 = std::min(lo.y, hi.y), y1 = std::max(lo.y, hi.y);
    const float localWidth = rt->rect().width;
    // Screen units per local unit: a label 100 wide that covers 200 on screen gives 2. It converts
    // the text width measured below.
    const float scale = localWidth > 0 ? (x1 - x0) / localWidth : 1;
    // The last line of the shown text, in the label's font, placed by its alignment.
    std::string shown = label->text;
    if (const size_t nl = shown.rfind('\n'); nl != std::string::npos) shown.erase(0, nl + 1);
    // Capped at the label's width, so overlong text leaves the caret at the edge.
    const float w = std::min(x1 - x0, FontCache::Instance().Measure(label->font.get(), float(label->fontSize), shown,
                                                                    label->lineSpacing, -1, label->supportRichText)
                                              .x *
                                          scale);
    const int column = int(label->alignment) % 3;  // left, centre, right
    // Centred text ends half its width past the middle: edges 100 and 300 with a width of 80 give
    // 240. Right-aligned text ends at the right edge.
    const float x = column == 0 ? x0 + w : column == 1 ? (x0 + x1 + w) / 2 : x1;
    // The rectangle takes the label's full height, not the last line's, and is at least 1 high.
    out = Rect(x, y0, 1, std::max(1.0f, y1 - y0));
    return true;
}

}  // namespace ash
