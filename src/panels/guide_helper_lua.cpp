// Script binding of the guide overlay: GuideHelper (with its one instance GuideHelper.Instance)
// and its mask GuideHighlightMask.
//
//   LuaHelper.GetGuideHelper(function(guide)
//       guide:ShowGuide(CaskEngine.Color(0, 0, 0, 0.7))
//       guide:SetPromptBoxType_box(Vector2(0, -200), Vector2(240, 90), false)
//       guide:SetGuideText("点这里", Vector2(0, 100), Vector2(400, 120))
//   end)

#include <functional>
#include <optional>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"
#include "panels/guide_helper.h"
#include "script/bind/bind.h"

// Strings arrive as Str where a script may leave them out; the wrappers turn a missing one into an
// empty string before calling GuideHelper, whose methods take plain strings.
ASH_BIND_MODULE(ToolPanelGuide) {
    using Action = std::function<void()>;
    using Str = std::optional<std::string>;

    // size and center are read-only because LateUpdate compares them with the area to notice
    // changes. A value written by a script would count as a change and be overwritten on the next
    // update. To move the hole, scripts go through GuideHelper's SetPromptBoxType_box.
    reg.Class<GuideHighlightMask, ash::Behaviour>("GuideHighlightMask")
        .Property("color", [](const GuideHighlightMask& m) { return m.color; },
                  [](GuideHighlightMask& m, ash::Color c) { m.color = c; })
        .Field("size", &GuideHighlightMask::size, ash::bind::Access::ReadOnly)
        .Field("center", &GuideHighlightMask::center, ash::bind::Access::ReadOnly)
        .Property("guideArea", [](const GuideHighlightMask& m) -> ash::Component* { return m.guideArea.Get(); });

    // Instance is evaluated on each read, so it follows the live overlay and gives null once that
    // is destroyed; a script should read it again instead of keeping it. The widget properties
    // have no setters: scripts may change the widgets they get but cannot point the helper at
    // others.
    reg.Class<GuideHelper, ash::Behaviour>("GuideHelper")
        .StaticProperty("Instance", [] { return GuideHelper::Instance(); })
        .Property("guideMask", [](const GuideHelper& g) -> ash::Component* { return g.guideMask.Get(); })
        .Property("guideArea", [](const GuideHelper& g) -> ash::Component* { return g.guideArea.Get(); })
        .Property("guideAreaAnimation", [](const GuideHelper& g) -> ash::Component* { return g.guideAreaAnimation.Get(); })
        .Property("guideTextBG", [](const GuideHelper& g) { return g.guideTextBG.Get(); })
        .Property("guideText", [](const GuideHelper& g) -> ash::Component* { return g.guideText.Get(); })
        .Property("guideButton", [](const GuideHelper& g) { return g.guideButton.Get(); })
        .Property("picture", [](const GuideHelper& g) -> ash::Component* { return g.picture.Get(); })
        .Property("guideTriggerArea", [](const GuideHelper& g) { return g.guideTriggerArea.Get(); })
        .Method("ShowGuide", &GuideHelper::ShowGuide)
        .Method("HideGuide", &GuideHelper::HideGuide)
        .Method("SetPromptBoxType_box", &GuideHelper::SetPromptBoxType_box)
        .Method("ClearGuideArea", &GuideHelper::ClearGuideArea)
        .Method("SetGuideAreaScaleAnimation", &GuideHelper::SetGuideAreaScaleAnimation)
        .Method("SetGuideText", [](GuideHelper& g, Str text, ash::Vector2 pos, ash::Vector2 size) {
            // A missing text still shows the box and clears the words of the previous hint.
            g.SetGuideText(text.value_or(""), pos, size);
        })
        .Method("ShowGuideButton", &GuideHelper::ShowGuideButton)
        .Method("SetGuidePicture", [](GuideHelper& g, Str res, ash::Vector2 pos) { g.SetGuidePicture(res.value_or(""), pos); })
        .Method("ShowGuideTriggerArea", &GuideHelper::ShowGuideTriggerArea)
        .Method("HideGuideTriggerArea", &GuideHelper::HideGuideTriggerArea)
        .Method("SetAutoFinishStepGuide", &GuideHelper::SetAutoFinishStepGuide)
        .Method("SetPromptBoxType_talk", [](GuideHelper& g, Str text, ash::SceneObject* go, Action cb) {
            // go may be null, in which case the bubble uses the default arrow and height. cb is
            // moved on to the bubble tips, so this wrapper must not use it afterwards.
            g.SetPromptBoxType_talk(text.value_or(""), go, std::move(cb));
        })
        .Method("SetSpriteName", [](GuideHelper& g, ash::SceneObject* go, Str name) { g.SetSpriteName(go, name.value_or("")); });
}
