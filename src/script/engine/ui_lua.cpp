// Script binding of the engine's UI folder (engine/ui), the way panel scripts use it:
//
//   local text = Util.Get(panel, "@title", "Text")       -- or go:GetComponent("Text")
//   text.text = "Hello" ; text.color = CaskEngine.Color.New(1, 0.8, 0.2, 1)
//   local rt = panel.transform                           -- a CaskEngine.UI.RectTransform
//   rt.anchoredPosition = CaskEngine.Vector2.New(0, 120)
//   image.sprite = SpriteManager:GetSprite("icon") ; image.fillAmount = 0.5
//   canvasGroup.alpha = 0 ; toggle.isOn = true ; slider.value = 3
//
// Enumerations (image type, fill method, render mode, alignment, ...) cross as their integer codes.
// Events (clicks, value changes) reach scripts through the panel binding's registration calls.

#include <memory>

#include "engine/assets/asset.h"
#include "engine/assets/font.h"
#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "script/bind/bind.h"

namespace {

// Turns a raw asset pointer handed over by a script into the shared ownership that the sprite,
// texture and font members hold. A null pointer yields an empty shared_ptr without reaching
// SharedAsset, so assigning null through one of those setters clears the member.
template <class T>
std::shared_ptr<T> Shared(T* asset) {
    return asset ? ash::SharedAsset(asset) : nullptr;
}

}  // namespace

// Registers the classes base first: Graphic precedes Image, RawImage and Text, and Selectable
// precedes Button, Toggle, Slider and InputField. Keep that order when adding a class that derives
// from one registered here. Enum properties are cast to int on reading and back on writing, so
// scripts depend on the numeric values of the C++ enumerators, and renumbering one changes what
// existing scripts mean.
ASH_BIND_MODULE(EngineUi) {
    using namespace ash;
    using bind::Scope;

    // The layout values are written through the RectTransform setters and not straight into
    // members, so whatever a setter does also happens for scripts. rect is given a getter only, so
    // scripts change it through the other properties or SetSizeWithCurrentAnchors.
    reg.Class<RectTransform, Transform>("CaskEngine.UI.RectTransform", Scope::NamespaceOnly)
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property("rect", &RectTransform::rect)
        .Method("SetSizeWithCurrentAnchors", [](RectTransform& t, int axis, float size) {
            // Only the code 1 selects the vertical axis; 0, 2 and -1 alike select the horizontal
            // one.
            t.SetSizeWithCurrentAnchors(axis == 1 ? RectTransform::Axis::Vertical : RectTransform::Axis::Horizontal, size);
        });

    // worldCamera is kept as a Handle and not as an owning pointer: reading resolves it with Get,
    // and writing wraps the camera the script passed. The layer name goes through
    // SetSortingLayerName, while sortingOrder and planeDistance are bound directly to the members.
    reg.Class<Canvas, Behaviour>("CaskEngine.UI.Canvas", Scope::NamespaceOnly)
        .Property("renderMode", [](const Canvas& c) { return static_cast<int>(c.renderMode); },
                  [](Canvas& c, int m) { c.renderMode = static_cast<RenderMode>(m); })
        .Property("worldCamera", [](const Canvas& c) { return c.worldCamera.Get(); },
                  [](Canvas& c, Camera* cam) { c.worldCamera = Handle<Camera>(cam); })
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("planeDistance", &Canvas::planeDistance)
        .Property("sortingLayerName", [](const Canvas& c) { return c.sortingLayerName(); },
                  [](Canvas& c, std::string n) { c.SetSortingLayerName(std::move(n)); });
    // Only uiScaleMode needs a pair of lambdas, because the enum has to cross as an int. The other
    // two are bound by member pointer.
    reg.Class<CanvasScaler, Behaviour>("CaskEngine.UI.CanvasScaler", Scope::NamespaceOnly)
        .Property("uiScaleMode", [](const CanvasScaler& s) { return static_cast<int>(s.uiScaleMode); },
                  [](CanvasScaler& s, int m) { s.uiScaleMode = static_cast<ScaleMode>(m); })
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    // All four entries are bound by member pointer. A rule added later in a CanvasGroup setter
    // would not apply to scripts until the entry here becomes a Property that names that setter.
    reg.Class<CanvasGroup, Behaviour>("CaskEngine.UI.CanvasGroup", Scope::NamespaceOnly)
        .Field("alpha", &CanvasGroup::alpha)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    // No members are added, so the registration contributes just the script type and its link to
    // Behaviour.
    reg.Class<GraphicRaycaster, Behaviour>("CaskEngine.UI.GraphicRaycaster", Scope::NamespaceOnly);

    // Holds what Image, RawImage and Text have in common, which is why their own entries do not
    // repeat color or raycastTarget. rectTransform has no setter.
    reg.Class<Graphic, Behaviour>("CaskEngine.UI.Graphic", Scope::NamespaceOnly)
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Property("rectTransform", &Graphic::rectTransform);
    // The image shares ownership of its sprite: the getter lends the raw pointer, and the setter
    // goes through Shared to take a reference. fillAmount is written through SetFillAmount,
    // whereas fillOrigin, fillClockwise and preserveAspect are plain members.
    reg.Class<Image, Graphic>("CaskEngine.UI.Image", Scope::NamespaceOnly)
        .Property("sprite", [](const Image& i) { return i.sprite.get(); },
                  [](Image& i, Sprite* s) { i.sprite = Shared(s); })
        .Property("type", [](const Image& i) { return static_cast<int>(i.type); },
                  [](Image& i, int t) { i.type = static_cast<ImageType>(t); })
        .Property("fillMethod", [](const Image& i) { return static_cast<int>(i.fillMethod); },
                  [](Image& i, int m) { i.fillMethod = static_cast<FillMethod>(m); })
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("preserveAspect", &Image::preserveAspect)
        .Method("SetNativeSize", &Image::SetNativeSize);
    // texture follows the same ownership pattern as the sprite of Image: lent raw on reading,
    // shared on writing.
    reg.Class<RawImage, Graphic>("CaskEngine.UI.RawImage", Scope::NamespaceOnly)
        .Property("texture", [](const RawImage& r) { return r.texture.get(); },
                  [](RawImage& r, Texture* t) { r.texture = Shared(t); })
        .Field("uvRect", &RawImage::uvRect);
    // The font is shared like a sprite or texture. preferredWidth and preferredHeight are
    // read-only, and each read calls the Text method again, so a script that needs the value
    // repeatedly does better to keep it in a local.
    reg.Class<Text, Graphic>("CaskEngine.UI.Text", Scope::NamespaceOnly)
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("lineSpacing", &Text::lineSpacing)
        .Property("font", [](const Text& t) { return t.font.get(); }, [](Text& t, Font* f) { t.font = Shared(f); })
        .Property("alignment", [](const Text& t) { return static_cast<int>(t.alignment); },
                  [](Text& t, int a) { t.alignment = static_cast<TextAnchor>(a); })
        .Property("preferredWidth", [](const Text& t) { return t.preferredWidth(); })
        .Property("preferredHeight", [](const Text& t) { return t.preferredHeight(); });

    // interactable is read through IsInteractable and written through SetInteractable.
    // targetGraphic is a Handle, so this link does not keep the graphic alive.
    reg.Class<Selectable, Behaviour>("CaskEngine.UI.Selectable", Scope::NamespaceOnly)
        .Property("interactable", &Selectable::IsInteractable, &Selectable::SetInteractable)
        .Property("targetGraphic", [](const Selectable& s) { return s.targetGraphic.Get(); },
                  [](Selectable& s, Graphic* g) { s.targetGraphic = Handle<Graphic>(g); });
    reg.Class<Button, Selectable>("CaskEngine.UI.Button", Scope::NamespaceOnly).Method("Press", &Button::Press);
    // The setter is a lambda because a member function pointer carries no default arguments, and
    // SetIsOn takes a second one. Assigning isOn leaves that argument at its default;
    // SetIsOnWithoutNotify passes false for it.
    reg.Class<Toggle, Selectable>("CaskEngine.UI.Toggle", Scope::NamespaceOnly)
        .Property("isOn", &Toggle::isOn, [](Toggle& t, bool on) { t.SetIsOn(on); })
        .Method("SetIsOnWithoutNotify", [](Toggle& t, bool on) { t.SetIsOn(on, false); });
    // value and SetValueWithoutNotify differ only in the second argument of SetValue, as with
    // Toggle. minValue, maxValue and wholeNumbers are bound as members, so assigning them does not
    // call SetValue.
    reg.Class<Slider, Selectable>("CaskEngine.UI.Slider", Scope::NamespaceOnly)
        .Property("value", &Slider::value, [](Slider& s, float v) { s.SetValue(v); })
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Method("SetValueWithoutNotify", [](Slider& s, float v) { s.SetValue(v, false); });
    // The text is taken by value and moved into SetText, which saves a copy. isFocused is
    // read-only; scripts change the focus with the two methods.
    reg.Class<InputField, Selectable>("CaskEngine.UI.InputField", Scope::NamespaceOnly)
        .Property("text", [](const InputField& f) { return f.text(); }, [](InputField& f, std::string v) { f.SetText(std::move(v)); })
        .Field("characterLimit", &InputField::characterLimit)
        .Property("isFocused", &InputField::isFocused)
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField);
    // normalizedPosition can only be read as a pair; to scroll, a script sets the horizontal and
    // vertical properties separately. content is a Handle to the RectTransform, resolved on each
    // read.
    reg.Class<ScrollRect, Behaviour>("CaskEngine.UI.ScrollRect", Scope::NamespaceOnly)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("inertia", &ScrollRect::inertia)
        .Property("content", [](const ScrollRect& s) { return s.content.Get(); },
                  [](ScrollRect& s, RectTransform* t) { s.content = Handle<RectTransform>(t); })
        .Property("normalizedPosition", &ScrollRect::normalizedPosition)
        .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                  &ScrollRect::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                  &ScrollRect::SetVerticalNormalizedPosition);
    reg.Class<LayoutElement, Behaviour>("CaskEngine.UI.LayoutElement", Scope::NamespaceOnly)
        .Field("ignoreLayout", &LayoutElement::ignoreLayout)
        .Field("preferredWidth", &LayoutElement::preferredWidth)
        .Field("preferredHeight", &LayoutElement::preferredHeight);
}
