// Script binding of the panel binding component (Ashframe.LuaBehaviour, also the global
// LuaBehaviour).
//
//   local lb = panel:GetComponent("LuaBehaviour")
//   lb:RegisterListener("@btnClose", "OnClick", function(go) ... end)
//   lb:RegisterListener("@btnBuy", "OnClick", onBuy, false)          -- a silent click
//   lb:CreateTemplateChildOnUINode("@list", "@item_&_#", 5, 7)
//   lb:TickCreateTemplateChildOnUINode("@list", "@item_&_#", 5, 7, 0.1, function(i) ... end)

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "script/bind/bind.h"
#include "ui/lua_behaviour.h"

namespace {

// A script function as an event callback: each event argument becomes one script argument.
Ashframe::UICallback Wrap(ash::bind::LuaFunction fn) {
    // A missing script function becomes an empty callback, so the C++ side can test for "no
    // callback" instead of holding a wrapper that has nothing to call.
    if (!fn.IsPresent()) return {};
    fn.SetDescription("LuaBehaviour event callback");
    // The lambda holds its own copy of the function, so the callback stays usable after Wrap has
    // returned.
    return [fn](const std::vector<Ashframe::UIEventArg>& args) {
        std::vector<ash::bind::DynamicArg> dynamic;
        dynamic.reserve(args.size());
        // The visit unpacks each variant to the type it currently holds, so the script receives
        // the plain value. Order is kept: three event arguments arrive as three script arguments.
        for (const Ashframe::UIEventArg& a : args) std::visit([&](const auto& v) { dynamic.emplace_back(v); }, a);
        fn.CallDynamic(dynamic);
    };
}

}  // namespace

// Several names are registered more than once, and the arguments of the script call choose the
// overload. Those entries are lambdas because a plain member pointer can neither pick an overload
// nor carry a default argument.
ASH_BIND_MODULE(LuaBehaviour) {
    using Ashframe::LuaBehaviour;
    using ash::SceneObject;
    using ash::bind::Access;
    using ash::bind::LuaFunction;
    using ObjectFn = std::function<void(SceneObject*)>;
    using IndexFn = std::function<void(int32_t)>;
    using Str = const std::string&;

    // Scripts can read useObjMap but not assign it, while SortingOrder goes through its getter and
    // setter rather than straight to a field.
    reg.Class<LuaBehaviour, Ashframe::View>("Ashframe.LuaBehaviour")
        .Field("useObjMap", &LuaBehaviour::useObjMap, Access::ReadOnly)
        .Field("notUseAudioClick", &LuaBehaviour::notUseAudioClick)
        .Property("SortingOrder", &LuaBehaviour::SortingOrder, &LuaBehaviour::SetSortingOrder)
        // lookup and creation
        .Method("GetChildObjectByName", &LuaBehaviour::GetChildObjectByName)
        .Method("CreateComponentOnUI", [](LuaBehaviour& b, Str node, Str name, ObjectFn func) {
            b.CreateComponentOnUI(node, name, func);
        })
        .Method("CreateTemplateChildOnUINode", [](LuaBehaviour& b, Str node, Str templ, int32_t count, int32_t group) {
            // The fourth script argument is the group here, but the start index in the
            // five-argument form below: (5, 7) means count 5, group 7, while (5, 1, 7) means count
            // 5, start 1, group 7.
            b.CreateTemplateChildOnUINode(node, templ, count, group);
        })
        .Method("CreateTemplateChildOnUINode",
                [](LuaBehaviour& b, Str node, Str templ, int32_t count, int32_t start, int32_t group) {
                    b.CreateTemplateChildOnUINode(node, templ, count, start, group);
                })
        .Method("TickCreateTemplateChildOnUINode",
                [](LuaBehaviour& b, Str node, Str templ, int32_t count, int32_t group, float tick, IndexFn cb) {
                    b.TickCreateTemplateChildOnUINode(node, templ, count, group, tick, cb);
                })
        // events
        .Method("RegisterListener", [](LuaBehaviour& b, Str name, Str type, LuaFunction cb) {
            // No click-audio flag is passed on, so the C++ declaration decides what a
            // three-argument registration does about the click sound.
            b.RegisterListener(name, type, Wrap(std::move(cb)));
        })
        .Method("RegisterListener", [](LuaBehaviour& b, Str name, Str type, LuaFunction cb, bool clickAudio) {
            b.RegisterListener(name, type, Wrap(std::move(cb)), clickAudio);
        })
        .Method("RegisterListener", [](LuaBehaviour& b, SceneObject* go, Str type, LuaFunction cb) {
            // Told apart from the first form by its first argument, a scene object instead of a
            // node name.
            b.RegisterListener(go, type, Wrap(std::move(cb)));
        })
        .Method("RemoveListener", &LuaBehaviour::RemoveListener)
        .Method("ClearListener", &LuaBehaviour::ClearListener)
        .Method("HideUI", &LuaBehaviour::HideUI)
        .Method("CallLuaHideUI", &LuaBehaviour::CallLuaHideUI)
        // stacking notices
        .Method("SetDoTheLastUICallBack",
                [](LuaBehaviour& b, std::function<void(std::string, std::string, bool)> cb) {
                    // An empty callback is passed on as empty. Wrapped in the lambda below it
                    // would look set, and calling it would throw std::bad_function_call.
                    if (!cb) return b.SetDoTheLastUICallBack({});
                    // Adapts the signature: the component hands out string references, and the
                    // script side takes its own copies.
                    b.SetDoTheLastUICallBack(
                        [cb](const std::string& n, const std::string& l, bool open) { cb(n, l, open); });
                })
        .Method("DoTheLastUI", &LuaBehaviour::DoTheLastUI)
        // small widget operations
        .Method("EnableComponent", &LuaBehaviour::EnableComponent)
        .Method("SetScrollPageDefaultIndex", &LuaBehaviour::SetScrollPageDefaultIndex)
        .Method("SetDefaultTabindex", &LuaBehaviour::SetDefaultTabindex)
        .Method("AddScrollRectOnValueChangeListener", [](LuaBehaviour& b, Str name, std::function<void(bool)> cb) {
            b.AddScrollRectOnValueChangeListener(name, cb);
        })
        .Method("SetScrollRectEnabled", &LuaBehaviour::SetScrollRectEnabled)
        .Method("SetInputText", &LuaBehaviour::SetInputText)
        .Method("GetInputText", &LuaBehaviour::GetInputText)
        .Method("SetInputFiledText", &LuaBehaviour::SetInputFiledText)
        .Method("GetInputFiledText", &LuaBehaviour::GetInputFiledText)
        .Method("SetLayoutElementIgnoreLayout", &LuaBehaviour::SetLayoutElementIgnoreLayout)
        .Method("GetLayoutElementHeight", &LuaBehaviour::GetLayoutElementHeight)
        .Method("SetLayoutElementHeight", &LuaBehaviour::SetLayoutElementHeight)
        .Method("TryFixElementSize", &LuaBehaviour::TryFixElementSize)
        .Method("TrySetSceneCameraRect", &LuaBehaviour::TrySetSceneCameraRect)
        .Method("ConnetArrow", &LuaBehaviour::ConnetArrow);
}
