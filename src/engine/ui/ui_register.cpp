/*
 * Binds the UI component types to string names in the component registry, so that their state can
 * be read and written by name instead of through C++ members. Values that can simply be stored are
 * bound as plain fields, while those whose change has consequences go through their setters. Field
 * sets shared by several types sit in small templates that take the type's builder and add to it,
 * and each registration block then adds what is particular to its type. The names are the outward
 * contract: renaming a C++ member is harmless, but changing a string breaks whoever looks it up.
 */
#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/particles/particle_system.h"
#include "engine/render/image_effects.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"

namespace ash {
namespace {
// Shared by the text alignment and the layout groups' childAlignment, so both accept the same
// names. It is a namespace-scope object built during static initialisation, so
// RegisterUIComponents must not be called from another file's static initialiser, where this table
// could still be empty.
const std::vector<std::pair<std::string, TextAnchor>> kAnchors = {
    {"UpperLeft", TextAnchor::UpperLeft},     {"UpperCenter", TextAnchor::UpperCenter},
    {"UpperRight", TextAnchor::UpperRight},   {"MiddleLeft", TextAnchor::MiddleLeft},
    {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
    {"LowerLeft", TextAnchor::LowerLeft},     {"LowerCenter", TextAnchor::LowerCenter},
    {"LowerRight", TextAnchor::LowerRight}};

// Takes the builder by reference and adds to it, so it can be mixed with type-specific calls. The
// value types are spelled out because `&T::color` on an inherited member is a pointer to a member
// of the base; naming the type lets it convert to one of T. The `template` keyword is needed
// because the builder's type depends on T.
template <class T>
void GraphicFields(ComponentTypeBuilder<T>& b) {
    b.template Field<Color>("color", &T::color).template Field<bool>("raycastTarget", &T::raycastTarget);
}

// `interactable` is written through SetInteractable rather than into the private flag, so a change
// made by name takes the same path as one made in code.
template <class T>
void SelectableFields(ComponentTypeBuilder<T>& b) {
    b.template Property<bool>("interactable", &T::interactable, &T::SetInteractable)
        .template Field<Handle<Graphic>>("targetGraphic", &T::targetGraphic);
}

// Padding travels as one Vector4 in the order left, right, top, bottom: (10, 20, 5, 0) means 10 on
// the left, 20 on the right, 5 on top and none at the bottom.
template <class T>
void GroupFields(ComponentTypeBuilder<T>& b) {
    b.template Property<Vector4>(
         "padding",
         [](const T& g) {
             return Vector4(float(g.padding.left), float(g.padding.right), float(g.padding.top), float(g.padding.bottom));
         },
         [](T& g, Vector4 v) {
             // Filled by position, so the padding type must keep its members in the order left,
             // right, top, bottom or the getter and setter stop matching. The casts drop the
             // fraction: 7.9 becomes 7 and -1.5 becomes -1.
             g.padding = {int(v.x), int(v.y), int(v.z), int(v.w)};
         })
        .template Enum<TextAnchor>("childAlignment", &T::childAlignment, kAnchors);
}

// For the horizontal and vertical groups, whose `spacing` is a single float. The grid calls
// GroupFields directly and binds its own `spacing`.
template <class T>
void RowFields(ComponentTypeBuilder<T>& b) {
    GroupFields(b);
    b.template Field<float>("spacing", &T::spacing)
        .template Field<bool>("childControlWidth", &T::childControlWidth)
        .template Field<bool>("childControlHeight", &T::childControlHeight)
        .template Field<bool>("childForceExpandWidth", &T::childForceExpandWidth)
        .template Field<bool>("childForceExpandHeight", &T::childForceExpandHeight);
}
}  // namespace

// Runs the render, particle and image-effect registrations before the UI ones, so a program that
// calls this gets those component types as well.
void RegisterUIComponents() {
    RegisterRenderComponents();
    RegisterParticleComponents();
    RegisterImageEffectComponents();
    auto& reg = ComponentRegistry::Instance();
    reg.Register<RectTransform>()
        .Inherit<Transform>()
        .Property<Vector2>("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property<Vector2>("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property<Vector2>("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property<Vector2>("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property<Vector2>("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition);

    // The layer is set by name through a setter, while the order is a plain number;
    // UISystem::Update sorts by layer first and then by order. `scaleFactor` has no binding here
    // because the UI pass overwrites it on a screen-space root canvas that has an active
    // CanvasScaler.
    reg.Register<Canvas>()
        .Enum("renderMode", &Canvas::renderMode,
              {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
               {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
               {"WorldSpace", RenderMode::WorldSpace}})
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Property<std::string>("sortingLayerName", &Canvas::sortingLayerName, &Canvas::SetSortingLayerName)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("overrideSorting", &Canvas::overrideSorting);
    // Plain fields are enough: the UI pass calls ComputeScaleFactor again on each update, so a
    // changed setting needs no setter to announce it.
    reg.Register<CanvasScaler>()
        .Enum("uiScaleMode", &CanvasScaler::uiScaleMode,
              {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
               {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
               {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}})
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Enum("screenMatchMode", &CanvasScaler::screenMatchMode,
              {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
               {"Expand", ScreenMatchMode::Expand},
               {"Shrink", ScreenMatchMode::Shrink}})
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
    // These are read anew on each walk of the canvas tree, so writing the fields directly takes
    // effect at the next UI update.
    reg.Register<CanvasGroup>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    reg.Register<GraphicRaycaster>().Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics);
    // Bound without fields, since the UI pass looks just at whether the component is present and
    // enabled.
    reg.Register<RectMask2D>();
    reg.Register<Mask>().Field("showMaskGraphic", &Mask::showMaskGraphic);

    {
        // The builder is kept in a named variable because the shared helpers take it by non-const
        // reference. The braces let each block reuse the name `b`.
        auto b = reg.Register<Image>();
        GraphicFields(b);
        b.Field("sprite", &Image::sprite)
            .Enum("type", &Image::type,
               {{"Simple", ImageType::Simple}, {"Sliced", ImageType::Sliced}, {"Tiled", ImageType::Tiled},
                {"Filled", ImageType::Filled}})
            .Enum("fillMethod", &Image::fillMethod,
                  {{"Horizontal", FillMethod::Horizontal}, {"Vertical", FillMethod::Vertical},
                   {"Radial90", FillMethod::Radial90}, {"Radial180", FillMethod::Radial180},
                   {"Radial360", FillMethod::Radial360}})
            .Field("fillOrigin", &Image::fillOrigin)
            .Property<float>("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
            .Field("fillClockwise", &Image::fillClockwise)
            .Field("preserveAspect", &Image::preserveAspect);
    }
    {
        auto b = reg.Register<RawImage>();
        GraphicFields(b);
        b.Field("uvRect", &RawImage::uvRect);
    }
    {
        auto b = reg.Register<Text>();
        GraphicFields(b);
        b.Field("text", &Text::text)
            .Field("fontSize", &Text::fontSize)
            .Enum("alignment", &Text::alignment, kAnchors)
            .Field("lineSpacing", &Text::lineSpacing)
            .Field("supportRichText", &Text::supportRichText)
            .Enum("horizontalOverflow", &Text::horizontalOverflow,
                  {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}});
    }

    {
        // `onClick` has no name here; listeners are attached in code through UIEvent.
        auto b = reg.Register<Button>();
        SelectableFields(b);
    }
    {
        auto b = reg.Register<Toggle>();
        SelectableFields(b);
        // Setting `isOn` by name passes notify = false, so restoring a state does not run
        // onValueChanged listeners as a user's click would. A group handle that resolves to
        // nothing reaches SetGroup as null.
        b.Property<bool>("isOn", &Toggle::isOn, [](Toggle& t, bool on) { t.SetIsOn(on, false); })
            .Field("graphic", &Toggle::graphic)
            .Property<Handle<ToggleGroup>>("group", &Toggle::group, [](Toggle& t, Handle<ToggleGroup> g) { t.SetGroup(g.Get()); });
    }
    reg.Register<ToggleGroup>().Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    {
        auto b = reg.Register<Slider>();
        SelectableFields(b);
        // SetValue clamps to the range in force at that moment, so `value` has to be written after
        // the limits and `wholeNumbers`: 50 written while the range is still the default 0..1 ends
        // up as 1, even if maxValue becomes 100 later. Notification is off, as for the toggle.
        b.Field("fillRect", &Slider::fillRect)
            .Field("handleRect", &Slider::handleRect)
            .Enum("direction", &Slider::direction,
                  {{"LeftToRight", SliderDirection::LeftToRight}, {"RightToLeft", SliderDirection::RightToLeft},
                   {"BottomToTop", SliderDirection::BottomToTop}, {"TopToBottom", SliderDirection::TopToBottom}})
            .Field("minValue", &Slider::minValue)
            .Field("maxValue", &Slider::maxValue)
            .Field("wholeNumbers", &Slider::wholeNumbers)
            .Property<float>("value", &Slider::value, [](Slider& s, float v) { s.SetValue(v, false); });
    }
    {
        auto b = reg.Register<InputField>();
        SelectableFields(b);
        // `text` goes through SetText, which has no notify switch, so unlike the toggle and slider
        // a write by name can raise onValueChanged. SetText filters and cuts with the current
        // settings, so write `contentType` and `characterLimit` first: with a limit of 4 already
        // set, "abcdef" is stored as "abcd".
        b.Field("textComponent", &InputField::textComponent)
            .Field("placeholder", &InputField::placeholder)
            .Field("characterLimit", &InputField::characterLimit)
            .Enum("contentType", &InputField::contentType,
                  {{"Standard", InputContentType::Standard}, {"IntegerNumber", InputContentType::IntegerNumber},
                   {"DecimalNumber", InputContentType::DecimalNumber}, {"Alphanumeric", InputContentType::Alphanumeric},
                   {"Password", InputContentType::Password}})
            .Enum("lineType", &InputField::lineType,
                  {{"SingleLine", InputLineType::SingleLine}, {"MultiLineSubmit", InputLineType::MultiLineSubmit},
                   {"MultiLineNewline", InputLineType::MultiLineNewline}})
            .Property<std::string>("text", &InputField::text, &InputField::SetText);
    }
    reg.Register<ScrollRect>()
        .Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Enum("movementType", &ScrollRect::movementType,
              {{"Unrestricted", MovementType::Unrestricted}, {"Elastic", MovementType::Elastic},
               {"Clamped", MovementType::Clamped}})
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity);

    reg.Register<LayoutElement>()
        .Field("ignoreLayout", &LayoutElement::ignoreLayout)
        .Field("minWidth", &LayoutElement::minWidth)
        .Field("minHeight", &LayoutElement::minHeight)
        .Field("preferredWidth", &LayoutElement::preferredWidth)
        .Field("preferredHeight", &LayoutElement::preferredHeight)
        .Field("flexibleWidth", &LayoutElement::flexibleWidth)
        .Field("flexibleHeight", &LayoutElement::flexibleHeight);
    {
        auto b = reg.Register<HorizontalLayoutGroup>();
        RowFields(b);
    }
    {
        auto b = reg.Register<VerticalLayoutGroup>();
        RowFields(b);
    }
    {
        // Uses GroupFields and not RowFields: the grid sizes its children by `cellSize`, and its
        // `spacing` is bound with the type taken from its own member.
        auto b = reg.Register<GridLayoutGroup>();
        GroupFields(b);
        b.Field("cellSize", &GridLayoutGroup::cellSize)
            .Field("spacing", &GridLayoutGroup::spacing)
            .Enum("constraint", &GridLayoutGroup::constraint,
                  {{"Flexible", GridConstraint::Flexible}, {"FixedColumnCount", GridConstraint::FixedColumnCount},
                   {"FixedRowCount", GridConstraint::FixedRowCount}})
            .Field("constraintCount", &GridLayoutGroup::constraintCount);
    }
    // Both axes accept the same three modes, so one table serves the two calls below.
    const std::vector<std::pair<std::string, FitMode>> fits = {
        {"Unconstrained", FitMode::Unconstrained}, {"MinSize", FitMode::MinSize}, {"PreferredSize", FitMode::PreferredSize}};
    reg.Register<ContentSizeFitter>()
        .Enum("horizontalFit", &ContentSizeFitter::horizontalFit, fits)
        .Enum("verticalFit", &ContentSizeFitter::verticalFit, fits);
    reg.Register<EventSystem>().Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
    reg.Register<EventTrigger>();
}

}  // namespace ash
