// Script binding of UITabControl (the global UITabControl).
//
//   local tabs = go:GetComponent("UITabControl")
//   tabs:SetDefaultTabindex(2)          -- 1-based: selects the second tab, reports index 1
//   print(tabs.showIndex)               -- 0-based

#include "engine/core/scene_object.h"
#include "script/bind/bind.h"
#include "ui/widgets/ui_tab_control.h"

// Two index bases meet here: SetDefaultTabindex counts from 1, the getters, showIndex and
// defaultIndex from 0. The second tab is SetDefaultTabindex(2) but GetRelatedPage(1).
ASH_BIND_MODULE(UITabControl) {
    // Assigning showIndex or defaultIndex only stores the number; no tab is switched or reported.
    reg.Class<UITabControl, ash::Behaviour>("UITabControl")
        .Method("SetDefaultTabindex", &UITabControl::SetDefaultTabindex)
        .Method("TabClick", &UITabControl::TabClick)
        .Method("AddItem", &UITabControl::AddItem)
        .Method("GetActiveObject", [](const UITabControl& t, int32_t i) {
            // The vector's operator[] checks nothing, so the range is tested first: with three
            // tabs 0 to 2 are valid, and -1 or 3 gives nil.
            return i >= 0 && i < t.ItemCount() ? t.mItems[i].mActiveObject.Get() : nullptr;
        })
        .Method("GetDeactiveObject", [](const UITabControl& t, int32_t i) {
            return i >= 0 && i < t.ItemCount() ? t.mItems[i].mDeactiveObject.Get() : nullptr;
        })
        .Method("GetRelatedPage", [](const UITabControl& t, int32_t i) {
            return i >= 0 && i < t.ItemCount() ? t.mItems[i].mRelatedPage.Get() : nullptr;
        })
        .Property("ItemCount", &UITabControl::ItemCount)
        .Field("showIndex", &UITabControl::showIndex)
        .Field("defaultIndex", &UITabControl::defaultIndex);
}
