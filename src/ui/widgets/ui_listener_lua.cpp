// Script binding of UIListener (the global UIListener).
//
//   local l = UIListener.Get(go)
//   l.onClick = function(obj) ... end                       -- the only click handler
//   local id = l:AddListener("onPress", function(obj, isPressed, isMoving) ... end)
//   l:RemoveListener("onPress", id)
//   if l.onLastPress then ... end                           -- true while handlers are attached
//
// Slots: "onClick" (obj), "onPress" (obj, isPressed, isMoving), "onLastPress" (obj, isPressed),
// "onSelect" (obj, selected), "onTabClick" (obj, index). Assigning a function to a slot replaces
// its handlers (nil clears them); AddListener appends one and returns its id (0 for an unknown
// slot, which is logged).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "script/bind/bind.h"
#include "ui/widgets/ui_listener.h"

namespace {

using ash::bind::LuaFunction;
using ash::SceneObject;

// Wraps a script function for one slot and adds it; returns the handler id, 0 when refused.
uint64_t AddScriptHandler(UIListener& l, std::string_view slot, const LuaFunction& fn) {
    if (!fn.IsPresent()) return 0;
    if (slot == "onClick") return l.onClick.AddListener([fn](SceneObject* o) { fn.Call(o); });
    if (slot == "onPress") return l.onPress.AddListener([fn](SceneObject* o, bool p, bool m) { fn.Call(o, p, m); });
    if (slot == "onLastPress") return l.onLastPress.AddListener([fn](SceneObject* o, bool p) { fn.Call(o, p); });
    if (slot == "onSelect") return l.onSelect.AddListener([fn](SceneObject* o, bool s) { fn.Call(o, s); });
    if (slot == "onTabClick") return l.onTabClick.AddListener([fn](SceneObject* o, int32_t i) { fn.Call(o, i); });
    ash::Log::Warning("UIListener: no event slot named " + std::string(slot));
    return 0;
}

// Applies `op` to the slot's handler list; false for an unknown slot.
template <class Op>
bool WithSlot(UIListener& l, std::string_view slot, Op&& op) {
    if (slot == "onClick") return op(l.onClick), true;
    if (slot == "onPress") return op(l.onPress), true;
    if (slot == "onLastPress") return op(l.onLastPress), true;
    if (slot == "onSelect") return op(l.onSelect), true;
    if (slot == "onTabClick") return op(l.onTabClick), true;
    ash::Log::Warning("UIListener: no event slot named " + std::string(slot));
    return false;
}

template <class Event>
auto SlotProperty(Event UIListener::*slot, const char* name) {
    return std::pair{[slot](const UIListener& l) { return (l.*slot).listenerCount() > 0; },
                     [slot, name](UIListener& l, LuaFunction fn) {
                         (l.*slot).RemoveAllListeners();
                         AddScriptHandler(l, name, fn);
                     }};
}

}  // namespace

ASH_BIND_MODULE(UIListener) {
    auto click = SlotProperty(&UIListener::onClick, "onClick");
    auto press = SlotProperty(&UIListener::onPress, "onPress");
    auto last = SlotProperty(&UIListener::onLastPress, "onLastPress");
    auto select = SlotProperty(&UIListener::onSelect, "onSelect");
    auto tab = SlotProperty(&UIListener::onTabClick, "onTabClick");
    reg.Class<UIListener, ash::Behaviour>("UIListener")
        .Static("Get", [](SceneObject* go) { return UIListener::Get(go); })
        .Method("OnTabClick", &UIListener::OnTabClick)
        .Method("AddListener", [](UIListener& l, std::string_view slot, LuaFunction fn) { return AddScriptHandler(l, slot, fn); })
        .Method("RemoveListener", [](UIListener& l, std::string_view slot, uint64_t id) {
            bool removed = false;
            WithSlot(l, slot, [&](auto& ev) { removed = ev.RemoveListener(id); });
            return removed;
        })
        .Method("RemoveAllListeners", [](UIListener& l, std::string_view slot) {
            WithSlot(l, slot, [](auto& ev) { ev.RemoveAllListeners(); });
        })
        .Property("onClick", click.first, click.second)
        .Property("onPress", press.first, press.second)
        .Property("onLastPress", last.first, last.second)
        .Property("onSelect", select.first, select.second)
        .Property("onTabClick", tab.first, tab.second)
        .Field("useDistanceOnClick", &UIListener::useDistanceOnClick)
        .Field("isPressed", &UIListener::isPressed, ash::bind::Access::ReadOnly);
}
