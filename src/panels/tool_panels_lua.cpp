// Script binding of the tip and dialog tool panels: ToolTips, BubbleTipsHelper (with its one
// instance BubbleTipsHelper.Instance), the typewriter texts TVTextHelper and TVTextMeshHelper,
// Announces, ChengjiuTipHelper, QuitGame, Reconnection and SystemSetting.
//
//   local bubbles = BubbleTipsHelper.Instance
//   bubbles:ShowTalkText("你好", hero, Vector2(0, 40), 3, 1, function() print("done") end)
//   bubbles:ShowPropertyInfo("攻击力 +10", Vector2(400, 120), Vector2(0, 0), Vector2(0.5, 0))

#include <functional>
#include <optional>
#include <string>

#include "engine/core/scene_object.h"
#include "panels/bubble_tips_helper.h"
#include "panels/notices.h"
#include "panels/tool_tips.h"
#include "engine/ui/graphic.h"
#include "engine/render/text_mesh.h"
#include "panels/tv_text_helper.h"
#include "script/bind/bind.h"

namespace {

// The two typewriter twins offer the same members; `text` is a UI text or a world-space text.
template <class T, class B>
void BindTypewriter(B&& cls) {
    using Action = std::function<void()>;
    using Str = std::optional<std::string>;
    // T has to be named by the caller, since it cannot be deduced from the binder type B. The
    // forwarding reference lets the temporary returned by reg.Class be passed in directly. Using
    // lambdas on T& instead of member pointers makes the same code work for both types, wherever
    // their members are declared.
    cls.Property("interval", [](const T& t) { return t.interval; }, [](T& t, float v) { t.interval = v; })
        .Property("showStr", [](const T& t) { return t.showStr; })
        .Property("noScroll", [](const T& t) { return t.noScroll; })
        .Property("text", [](const T& t) { return t.text(); })
        .Method("ShowText", [](T& t, Str s, float wait, Action cb) { t.ShowText(s.value_or(""), wait, std::move(cb)); })
        .Method("ShowText", [](T& t, Str s, float wait, Action cb, bool append) {
            // Each ShowText form passes on just the arguments it was given, so the defaults for
            // append and noScroll stay in the C++ declaration and are not duplicated here.
            t.ShowText(s.value_or(""), wait, std::move(cb), append);
        })
        .Method("ShowText", [](T& t, Str s, float wait, Action cb, bool append, bool noScroll) {
            // The full form. The callback keeps its third place in all three forms, so append and
            // noScroll follow it instead of preceding it.
            t.ShowText(s.value_or(""), wait, std::move(cb), append, noScroll);
        })
        .Method("StopTvShow", [](T& t) { t.StopTvShow(); })
        .Method("ClearText", [](T& t) { t.ClearText(); });
}

}  // namespace

// A module of its own beside ToolPanels. The Str parameters below turn a missing string into ""
// before the C++ call, so the components never see an absent value.
ASH_BIND_MODULE(ToolPanelTips) {
    using Action = std::function<void()>;
    using Str = std::optional<std::string>;

    // The event state is read-only because ToolTips::EventTask uses it to take turns; a write from
    // a script could start two event tips at once or leave later ones waiting. The Show forms
    // differ by the icon in the middle. A missing text becomes "", which ToolTips ignores, so no
    // tip appears.
    reg.Class<ToolTips, ash::Behaviour>("ToolTips")
        .Field("mEventTipState", &ToolTips::mEventTipState, ash::bind::Access::ReadOnly)
        .Field("mEventTipsAlpha", &ToolTips::mEventTipsAlpha)
        .Method("Show", [](ToolTips& t, Str text, float time) { t.Show(text.value_or(""), time); })
        .Method("Show", [](ToolTips& t, Str text, Str icon, float time) { t.Show(text.value_or(""), icon.value_or(""), time); })
        .Method("EventShow", [](ToolTips& t, Str text, float time) { t.EventShow(text.value_or(""), time); });

    // Instance is fetched through a function instead of being stored at binding time, so the
    // binding does not need the helper to exist yet. isTalking can be read but not set, unlike the
    // two flags before it.
    reg.Class<BubbleTipsHelper, ash::Behaviour>("BubbleTipsHelper")
        .StaticProperty("Instance", [] { return BubbleTipsHelper::Instance(); })
        .Field("isShowGroundObject", &BubbleTipsHelper::isShowGroundObject)
        .Field("clickScreenStop", &BubbleTipsHelper::clickScreenStop)
        .Field("isTalking", &BubbleTipsHelper::isTalking, ash::bind::Access::ReadOnly)
        .Property("talkObject", [](const BubbleTipsHelper& b) { return b.talkObject.Get(); })
        .Property("propertyObject", [](const BubbleTipsHelper& b) { return b.propertyObject.Get(); })
        .Property("groundObject", [](const BubbleTipsHelper& b) { return b.groundObject.Get(); })
        .Method("ShowSkillInfo", [](BubbleTipsHelper& b, Str icon, Str text, Str name, int level, int cost,
                                    ash::SceneObject* go) {
            // The three strings may be missing and become ""; level and cost are plain integers
            // and have no such fallback.
            b.ShowSkillInfo(icon.value_or(""), text.value_or(""), name.value_or(""), level, cost, go);
        })
        .Method("HideSkillInfo", &BubbleTipsHelper::HideSkillInfo)
        .Method("ShowBuffInfo", [](BubbleTipsHelper& b, Str m, Str s, Str t, Str text, ash::SceneObject* go) {
            // Four strings stand in a row, so the compiler cannot catch a swapped pair. Keep this
            // order the same as in the C++ declaration.
            b.ShowBuffInfo(m.value_or(""), s.value_or(""), t.value_or(""), text.value_or(""), go);
        })
        .Method("HideBuffInfo", &BubbleTipsHelper::HideBuffInfo)
        .Method("ShowGrondInfo", [](BubbleTipsHelper& b, Str text, ash::Vector2 p) { b.ShowGrondInfo(text.value_or(""), p); })
        .Method("HideGroundInfo", &BubbleTipsHelper::HideGroundInfo)
        .Method("ShowPropertyInfo", [](BubbleTipsHelper& b, Str text, ash::SceneObject* go) {
            // This form takes a scene object; the next one takes size, anchor and pivot as three
            // vectors instead. In that one too the vector order is the only thing telling them
            // apart.
            b.ShowPropertyInfo(text.value_or(""), go);
        })
        .Method("ShowPropertyInfo", [](BubbleTipsHelper& b, Str text, ash::Vector2 size, ash::Vector2 anchor,
                                       ash::Vector2 pivot) { b.ShowPropertyInfo(text.value_or(""), size, anchor, pivot); })
        .Method("HidePropertyInfo", &BubbleTipsHelper::HidePropertyInfo)
        .Method("ShowTalkText", [](BubbleTipsHelper& b, Str text, ash::SceneObject* go, ash::Vector2 offset, float delay,
                                   Action cb) { b.ShowTalkText(text.value_or(""), go, offset, delay, 0, false, std::move(cb)); })
        .Method("ShowTalkText", [](BubbleTipsHelper& b, Str text, ash::SceneObject* go, ash::Vector2 offset, float delay,
                                   int direction, Action cb) {
            // The callback stays last in each script form, so optional arguments are inserted
            // before it. Here stop is fixed at false; the shorter form above also fixes direction
            // at 0. A call with ("Hi", hero, offset, 3, cb) therefore runs with direction 0 and
            // stop false.
            b.ShowTalkText(text.value_or(""), go, offset, delay, direction, false, std::move(cb));
        })
        .Method("ShowTalkText", [](BubbleTipsHelper& b, Str text, ash::SceneObject* go, ash::Vector2 offset, float delay,
                                   int direction, bool stop, Action cb) {
            // The full form, with both direction and stop chosen by the script.
            b.ShowTalkText(text.value_or(""), go, offset, delay, direction, stop, std::move(cb));
        })
        .Method("StopTalkText", [](BubbleTipsHelper& b, ash::SceneObject* go) { b.StopTalkText(go); });

    // Each typewriter class is bound under its own name with the same members, so a script can
    // treat either one alike. A member added to BindTypewriter must exist in both classes.
    BindTypewriter<TVTextHelper>(reg.Class<TVTextHelper, ash::Behaviour>("TVTextHelper"));
    BindTypewriter<TVTextMeshHelper>(reg.Class<TVTextMeshHelper, ash::Behaviour>("TVTextMeshHelper"));

    // isShowing is state for scripts to read, while mSpeed may be changed at any time. The message
    // queue is not exposed; scripts add to it through Show and empty it through ClearAnnounces.
    reg.Class<Announces, ash::Behaviour>("Announces")
        .Field("isShowing", &Announces::isShowing, ash::bind::Access::ReadOnly)
        .Field("mSpeed", &Announces::mSpeed)
        .Method("Init", &Announces::Init)
        .Method("Show", [](Announces& a, Str msg, float y) { a.Show(msg.value_or(""), y); })
        .Method("ClearAnnounces", &Announces::ClearAnnounces);

    // SlotOf is not bound, so a script cannot ask here which slot shows an achievement.
    reg.Class<ChengjiuTipHelper, ash::Behaviour>("ChengjiuTipHelper")
        .Field("MaxShowChengjiu", &ChengjiuTipHelper::MaxShowChengjiu)
        .Method("Show", [](ChengjiuTipHelper& c, int32_t id, Str icon, Str text) {
            // The id is a plain 32-bit integer with no fallback, since it is the key under which
            // the achievement is registered.
            c.Show(id, icon.value_or(""), text.value_or(""));
        });

    // The static Quit and quitHandler stay on the C++ side. A script can open and close the
    // confirmation but cannot quit through this binding.
    reg.Class<QuitGame, ash::Behaviour>("QuitGame")
        .Method("Init", &QuitGame::Init)
        .Method("Show", &QuitGame::Show)
        .Method("Hide", &QuitGame::Hide);
    reg.Class<Reconnection, ash::Behaviour>("Reconnection")
        .Method("Init", &Reconnection::Init)
        .Method("Show", &Reconnection::Show)
        .Method("Hide", &Reconnection::Hide);
    // Both volumes are read-only for scripts. There is no Hide to bind, because the class declares
    // none.
    reg.Class<SystemSetting, ash::Behaviour>("SystemSetting")
        .Field("backgroundVolume", &SystemSetting::backgroundVolume, ash::bind::Access::ReadOnly)
        .Field("musisVolume", &SystemSetting::musisVolume, ash::bind::Access::ReadOnly)
        .Method("Init", &SystemSetting::Init)
        .Method("Show", &SystemSetting::Show);
}
