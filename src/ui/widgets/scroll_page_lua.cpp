// Script binding of ScrollPage and ScrollPageMark (globals of the same names).
//
//   local pager = go:GetComponent("ScrollPage")
//   pager.OnPageChanged = function(obj, total, current) ... end   -- replaces the script handler
//   local id = pager:AddListener(function(obj, total, current) ... end)
//   pager:RemoveListener(id)
//   pager:SetDefaultIndex(0)                                      -- 0-based
//
// Assigning OnPageChanged replaces every handler, native ones included (the panel binding's
// page hook among them); AddListener leaves the others alone.

#include <cstdint>

#include "engine/core/scene_object.h"
#include "script/bind/bind.h"
#include "ui/widgets/scroll_page.h"

namespace {
using ash::bind::LuaFunction;

// Shared by AddListener and the OnPageChanged setter. An absent function registers nothing and
// returns 0; otherwise the lambda keeps its own copy of fn, so the handler outlasts this call.
uint64_t AddPageHandler(ScrollPage& p, const LuaFunction& fn) {
    if (!fn.IsPresent()) return 0;
    return p.OnPageChanged.AddListener([fn](ash::SceneObject* o, int32_t total, int32_t current) { fn.Call(o, total, current); });
}
}  // namespace

ASH_BIND_MODULE(ScrollPage) {
    // Reading OnPageChanged gives a boolean, whether there is any listener, and not the assigned
    // function. The page state is read-only to scripts because ScrollPage's own methods keep
    // index, target and list together. smooting and delay are writable and are read in Update, so
    // a change acts from its next run.
    reg.Class<ScrollPage, ash::Behaviour>("ScrollPage")
        .Method("SetDefaultIndex", &ScrollPage::SetDefaultIndex)
        .Method("UpdatePages", &ScrollPage::UpdatePages)
        .Method("AddListener", [](ScrollPage& p, LuaFunction fn) { return AddPageHandler(p, fn); })
        .Method("RemoveListener", [](ScrollPage& p, uint64_t id) { return p.OnPageChanged.RemoveListener(id); })
        .Property("OnPageChanged", [](const ScrollPage& p) { return p.OnPageChanged.listenerCount() > 0; },
                  [](ScrollPage& p, LuaFunction fn) {
                      // Clearing comes first, so assigning an absent function leaves the event
                      // with no handlers.
                      p.OnPageChanged.RemoveAllListeners();
                      AddPageHandler(p, fn);
                  })
        .Property("PageCount", &ScrollPage::PageCount)
        .Property("rect", [](const ScrollPage& p) { return p.rect.Get(); })
        .Field("pages", &ScrollPage::pages, ash::bind::Access::ReadOnly)
        .Field("currentPageIndex", &ScrollPage::currentPageIndex, ash::bind::Access::ReadOnly)
        .Field("targethorizontal", &ScrollPage::targethorizontal, ash::bind::Access::ReadOnly)
        .Field("isDrag", &ScrollPage::isDrag, ash::bind::Access::ReadOnly)
        .Field("startime", &ScrollPage::startime, ash::bind::Access::ReadOnly)
        .Field("smooting", &ScrollPage::smooting)
        .Field("delay", &ScrollPage::delay);

    // Writing scrollPage goes through SetScrollPage, so the listener moves along with the handle;
    // storing the handle alone would leave the old scroller hooked.
    reg.Class<ScrollPageMark, ash::Behaviour>("ScrollPageMark")
        .Method("OnScrollPageChanged", &ScrollPageMark::OnScrollPageChanged)
        .Property("scrollPage", [](const ScrollPageMark& m) { return m.scrollPage.Get(); },
                  [](ScrollPageMark& m, ScrollPage* p) { m.SetScrollPage(p); })
        .Property("toggleCount", [](const ScrollPageMark& m) { return static_cast<int32_t>(m.toggleList.size()); })
        .Method("GetToggleObject", [](const ScrollPageMark& m, int32_t i) -> ash::SceneObject* {
            // The index is 0-based like the page index. An entry in range can still be a destroyed
            // dot, since dead handles are dropped only in OnScrollPageChanged; such an entry gives
            // null, while toggleCount still counts it.
            if (i < 0 || i >= static_cast<int32_t>(m.toggleList.size())) return nullptr;
            const ash::Toggle* t = m.toggleList[i].Get();
            return t ? t->sceneObject() : nullptr;
        });
}
