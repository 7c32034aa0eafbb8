/*
 * Enters the engine UI components and then the game's widgets in the shared component registry,
 * each with the settings a template may carry. The strings are the keys used in template data, so
 * they must match existing templates letter for letter, odd spellings included. State that is not
 * listed as a field, such as handler lists, has to be set up at run time.
 */
#include "ui/widgets/widget_register.h"

#include "engine/core/component_registry.h"
#include "engine/ui/ui_system.h"
#include "ui/widgets/button_pressed_status_helper.h"
#include "ui/widgets/field_helpers.h"
#include "ui/widgets/screen_touch_graphic.h"
#include "ui/widgets/scroll_page.h"
#include "ui/widgets/scroll_rect_listener.h"
#include "ui/widgets/ui_listener.h"
#include "ui/widgets/ui_tab_control.h"
#include "ui/widgets/small_components.h"
#include "ui/language_helper.h"

void RegisterWidgetComponents() {
    ash::RegisterUIComponents();
    auto& reg = ash::ComponentRegistry::Instance();
    // isPressed is left out because it follows the pointer and is no setting.
    reg.Register<UIListener>().Field("useDistanceOnClick", &UIListener::useDistanceOnClick);
    // The tab list is read and written item by item through FieldTraits<UITabControl::Item>.
    reg.Register<UITabControl>()
        .Field("mItems", &UITabControl::mItems)
        .Field("defaultIndex", &UITabControl::defaultIndex)
        .Field("showIndex", &UITabControl::showIndex);
    reg.Register<ScrollPage>()
        .Field("smooting", &ScrollPage::smooting)
        .Field("delay", &ScrollPage::delay)
        .Field("currentPageIndex", &ScrollPage::currentPageIndex);
    reg.Register<ScrollPageMark>()
        .Field("scrollPage", &ScrollPageMark::scrollPage)
        .Field("toggleGroup", &ScrollPageMark::toggleGroup)
        .Field("togglePrefab", &ScrollPageMark::togglePrefab);
    // Registered without fields: a template can place this component but gives it no settings
    // here.
    reg.Register<SliderHelper>();
    reg.Register<InputFieldHelper>();
    reg.Register<ButtonPressedStatusHelper>()
        .Field("targetImage", &ButtonPressedStatusHelper::targetImage)
        .Field("targetImage1", &ButtonPressedStatusHelper::targetImage1)
        .Field("pScale", &ButtonPressedStatusHelper::pScale)
        .Field("nScale", &ButtonPressedStatusHelper::nScale);
    reg.Register<ScrollRectOnValueChangedListener>();
    reg.Register<ImageNumberHelper>();
    // ChildrenInfo is not among the fields; scripts add child records with AddGameObjectChildInfo.
    reg.Register<GameObectOneInfo>()
        .Field("Key", &GameObectOneInfo::Key)
        .Field("GameType", &GameObectOneInfo::GameType)
        .Field("GameObectName", &GameObectOneInfo::GameObectName)
        .Field("IsCloneGet", &GameObectOneInfo::IsCloneGet);
    reg.Register<LayElementMaxPreferSet>()
        .Field("layoutElement", &LayElementMaxPreferSet::layoutElement)
        .Field("scrollRect", &LayElementMaxPreferSet::scrollRect)
        .Field("referRect", &LayElementMaxPreferSet::referRect)
        .Field("maxHeight", &LayElementMaxPreferSet::maxHeight);
    reg.Register<StringKeyValueArrayComponent>().Field("items", &StringKeyValueArrayComponent::items);
    reg.Register<LanguageHelper>();
    // Both members are inherited from the Graphic base, so their member pointers have the base's
    // type; the value types are therefore spelled out.
    reg.Register<ScreenTouchGraphic>()
        .Field<ash::Color>("color", &ScreenTouchGraphic::color)
        .Field<bool>("raycastTarget", &ScreenTouchGraphic::raycastTarget);
}
