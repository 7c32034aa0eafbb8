#pragma once
// LuaBehaviour: the component that ties one panel to its script controller.
//
// It indexes the panel's named children (descendants whose name contains "@"), multiplies
// template rows under a node, routes the widget events of named children to script callbacks
// (with the click sound and the guide hook), forwards the panel manager's stacking and hide
// notices, and offers small widget operations to scripts.
//
// Threading: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/manager.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/task/task.h"
#include "engine/tween/tween.h"

namespace ash {
class Camera;
class SceneObject;
}  // namespace ash

namespace Ashframe {

/// One argument of an event callback: the object that raised it, a flag, an index or a name.
using UIEventArg = std::variant<ash::SceneObject*, bool, int32_t, std::string>;
/// An event callback (a script function wrapped by the binding, or native code). It receives the
/// arguments of its event type in order (see RegisterListener).
using UICallback = std::function<void(const std::vector<UIEventArg>&)>;

class LuaBehaviour : public View {
    ASH_COMPONENT(LuaBehaviour)
public:
    /// One registration of an event type: the source object and its callback.
    struct ObjFunc {
        ash::Handle<ash::SceneObject> obj;
        UICallback func;
    };
    using ObjFuncMap = std::vector<ObjFunc>;

    /// The event type names (matched exactly).
    static constexpr const char* kOnClick = "OnClick";
    static constexpr const char* kOnPress = "OnPress";
    static constexpr const char* kOnLastPress = "OnLastPress";
    static constexpr const char* kOnSelect = "OnSelect";
    static constexpr const char* kOnTabClick = "OnTabClick";
    static constexpr const char* kOnScrollPage = "OnScrollPage";
    static constexpr const char* kOnDrop = "OnDrop";

    // ---- fields (names as scripts see them) -------------------------------------------------
    /// Event type -> (source object -> callback), in registration order.
    std::map<std::string, ObjFuncMap> mName2ObjFuncMap;
    /// Named children: full name -> object (the first one registered under a name).
    std::map<std::string, ash::Handle<ash::SceneObject>> useObjMap;
    /// Names of children whose clicks play no click sound.
    std::vector<std::string> notUseAudioClick;
    /// Called with (newUIName, lastUIName, newUIOpen) when the panel is hidden or re-shown
    /// because another panel opened or closed over it.
    std::function<void(const std::string&, const std::string&, bool)> DoTheLastUICallBack;

    /// The panel canvas's sorting order (written by the panel manager on every show).
    int32_t SortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int32_t order) { sortingOrder_ = order; }

    // ---- lookup and creation ----------------------------------------------------------------
    /// "self" gives the panel's own object; any other name the registered named child or null.
    ash::SceneObject* GetChildObjectByName(const std::string& name) const;
    /// Instantiates template `componentName` (bundle lower-cased name + ".cask3d") under the
    /// named child `node`, registers its new named children and calls `func` with it.
    void CreateComponentOnUI(const std::string& node, const std::string& componentName,
                             const std::function<void(ash::SceneObject*)>& func = {});
    /// Makes the named child `node` hold exactly `count` active copies of the named child
    /// `templ`, renaming the named descendants of new rows with the group and row numbers.
    void CreateTemplateChildOnUINode(const std::string& node, const std::string& templ, int32_t count,
                                     int32_t groupIndex);
    void CreateTemplateChildOnUINode(const std::string& node, const std::string& templ, int32_t count,
                                     int32_t startIndex, int32_t groupIndex);
    /// The same spread over time: one new row every `tickTime` seconds, `callBack`(row index,
    /// 0-based) for each row.
    void TickCreateTemplateChildOnUINode(const std::string& node, const std::string& templ, int32_t count,
                                         int32_t groupIndex, float tickTime,
                                         const std::function<void(int32_t)>& callBack);

    // ---- events -------------------------------------------------------------------------------
    /// Registers `callback` for the named child `name` under `eventType`. Arguments by type:
    /// "OnClick" (object), "OnPress" (isPressed, isMoving), "OnLastPress" (isPressed),
    /// "OnSelect" (object), "OnTabClick" (object, index), "OnScrollPage" (total, current).
    void RegisterListener(const std::string& name, const std::string& eventType, const UICallback& callback);
    /// The same; with `clickAudio` false the child's clicks are silent (until HideUI).
    void RegisterListener(const std::string& name, const std::string& eventType, const UICallback& callback,
                          bool clickAudio);
    void RegisterListener(ash::SceneObject* go, const std::string& eventType, const UICallback& callback);
    void RemoveListener(const std::string& name, const std::string& eventType);
    void ClearListener();
    /// Clears notUseAudioClick, then every registration. Called when the panel is hidden.
    void HideUI();
    /// Calls the panel controller's script function HideUI(true).
    void CallLuaHideUI();

    // ---- stacking notices ---------------------------------------------------------------------
    void SetDoTheLastUICallBack(std::function<void(const std::string&, const std::string&, bool)> callback) {
        DoTheLastUICallBack = std::move(callback);
    }
    void DoTheLastUI(const std::string& newUIName, const std::string& lastUIName, bool newUIOpen);

    // ---- small widget operations on named children (missing child: no effect) -----------------
    /// Only type "Button" is known.
    void EnableComponent(const std::string& name, const std::string& type, bool enable);
    void SetScrollPageDefaultIndex(const std::string& name, int32_t index);
    void SetDefaultTabindex(const std::string& name, int32_t index);
    void AddScrollRectOnValueChangeListener(const std::string& name, const std::function<void(bool)>& callBack);
    void SetScrollRectEnabled(const std::string& name, bool enabled);
    void SetInputText(const std::string& name, const std::string& text);
    std::string GetInputText(const std::string& name) const;
    void SetInputFiledText(const std::string& name, const std::string& text);
    std::string GetInputFiledText(const std::string& name) const;
    void SetLayoutElementIgnoreLayout(const std::string& layout, bool ignoreLayout);
    float GetLayoutElementHeight(const std::string& layout) const;
    void SetLayoutElementHeight(const std::string& layout, float h);
    void TryFixElementSize(const std::string& name);
    void TrySetSceneCameraRect(ash::Camera* camera, float x, float y, float width, float height);
    void ConnetArrow(const std::string& /*from*/, const std::string& /*to*/, float /*toPos*/) {}

    // ---- panel effects and tweens (lua_behaviour_effects.cpp) -------------------------------
    /// The running tween per object of DOLocalMove, DOLocalScale and DoImageColor (object id ->
    /// tween); a new tween of the same kind on an object kills the old one without completing it.
    std::map<uint64_t, ash::Tween> moveObj2Tweener, sacleObj2Tweener, grapchicObj2Tweener;
    static constexpr const char* kEffectTargetMissing = "UI播放特效的时候，找不到游戏对象：";
    static constexpr const char* kEffectNotFound = "找不到特效：";
    /// A play time of this many seconds or more keeps the effect playing.
    static constexpr float kEndlessEffect = 1000;

    /// Shows effect `effetName` of bundle `effectType` under the target (see the panel docs);
    /// `callBack` receives the effect object.
    void PlayEffectOnUI(const std::string& name, const std::string& effectType, const std::string& effetName,
                        float playTime, const std::function<void(ash::SceneObject*)>& callBack = {});
    void PlayEffectOnUI(ash::SceneObject* go, const std::string& effectType, const std::string& effetName,
                        float playTime, const std::function<void(ash::SceneObject*)>& callBack = {});
    void HideEffectOnUI(const std::string& name, const std::string& effetName);
    void ForceHideEffect(const std::string& name, const std::vector<std::string>& effectName);
    void SetEffectSortingOrder(const std::string& name, const std::string& effectName, int32_t offset);
    void SetCanvasSoringOrder(const std::string& name, int32_t offset);

    using DoneFn = std::function<void()>;
    void DoMove(ash::SceneObject* go, ash::Vector3 begin, ash::Vector3 end, float duration, const DoneFn& callBack);
    void DOLocalMove(const std::string& name, ash::Vector3 begin, ash::Vector3 end, float duration, int easeType,
                     const DoneFn& callBack);
    void StopTween(const std::string& name, const DoneFn& callBack);
    void DOLocalScale(const std::string& name, ash::Vector3 begin, ash::Vector3 end, float duration, int ease,
                      const DoneFn& callBack);
    void DoImageColor(const std::string& name, ash::Color begin, ash::Color end, float duration, int easeType,
                      const DoneFn& callBack);
    void CanvasGroupDoAlpah(ash::SceneObject* go, float from, float end, float time, const DoneFn& callBack);
    void DoImageFillAmounr(ash::SceneObject* go, float from, float end, float time, int easeType = 1);
    void DoLocalRoate(const std::string& name, ash::Vector3 from, ash::Vector3 target, float time, const DoneFn& callBack);
    void DOShakeRotation(const std::string& name, float duration, float strength, int vibrato, float randomness,
                         const DoneFn& callBack);
    void DoShakePosition(const std::string& name, float duration, float strength, int vibrato, float randomness,
                         const DoneFn& callBack);
    void DoAnchorPostion(const std::string& name, ash::Vector2 begin, ash::Vector2 end, float duration,
                         const std::string& curveKey, const DoneFn& callBack);
    /// Counts the named child's text from `begin` to `end` in whole numbers over `duration`.
    void SetNumberGrown(const std::string& name, int32_t begin, int32_t end, float duration, const DoneFn& callBack);
    /// Looks a curve up by key for DoAnchorPostion (the curve registry installs it); false: linear.
    static inline std::function<bool(const std::string& key, float t, float& out)> curveLookup;

    void SetGraphicColor(const std::string& name, const std::vector<float>& color);
    void SetNodeBW(const std::string& name, bool bw);
    void SetGraphicBW(const std::string& name, bool bw);
    void SetGraphicLoopColor(const std::string& name, ash::Color from, ash::Color to);
    void DoLoopGraphicColor(const std::string& name, const DoneFn& callBack);
    void StopLoopGraphicColor(const std::string& name);
    void UIGraphicLoopChangeColor(const std::string& name, const DoneFn& callBack);
    void StopUIGraphicChangeColor(const std::string& name);
    void SetMatFloatArgs(const std::string& name, const std::string& param, float from, float to, float time);
    void BindGraphicGroupColor(const std::string& name, ash::Color color, const std::vector<std::string>& notBindNames);
    void RevertGraphicGounpColor(const std::string& name);

    void SetSpriteName(ash::SceneObject* go, const std::string& spriteName, bool includeMat = false);
    void SetSpriteName(const std::string& name, const std::string& spriteName);
    void SetSpriteNameWithNativeSize(const std::string& name, const std::string& spriteName);
    void SetSpriteNameAutuoSizeByWidth(const std::string& name, const std::string& spriteName, float width);

    // ---- armatures on panels (lua_behaviour_armatures.cpp) ---------------------------------
    static constexpr const char* kWrongAnimationId = "不正确的动画id：";
    /// A walking figure: armature `name` (the node's own name, from the scene's skeleton-data
    /// mapping) under the named child `name`, shown as `animationName`; "idle", then "walk" after
    /// up to 0.9 s. A first child already named `animationName` is only re-sorted.
    void CreateDBAnimationOnUI(const std::string& name, const std::string& animationName);
    /// Builds armature `dbName` (from the animation registry) under the named child `node`, plays
    /// `animationName`, and calls `callback` with the armature's object.
    void CreateDBOnUI(const std::string& node, const std::string& dbName, const std::string& animationName, float scale,
                      ash::Vector2 position, bool flip, const std::function<void(ash::SceneObject*)>& callback = {});
    /// Plays `animationName` (its own play count) on the armature of the named child / object
    /// (on the object itself, else the first one below it); nothing without one.
    void DBPlayUIAnimation(const std::string& name, const std::string& animationName);
    void PlayUIDBAnimation(ash::SceneObject* go, const std::string& animationName);
    /// Plays `aniName` `times` times (0 or less: its own play count).
    void PlayArmatureAnimation(ash::SceneObject* g, const std::string& aniName, int32_t times);
    /// The armature's time scale.
    void SetDragonPlaySpeed(ash::SceneObject* g, float speed);

    // ---- forwarders to components of other subsystems ---------------------------------------
    void PlayCustomAnimation(const std::string& name, const DoneFn& callBack);
    void ShowImageNumber(const std::string& name, bool showSymbol, int64_t number);
    void SetChaGuanTalkingIndex(const std::string& name, int32_t index);
    void SetChuanIsShow(const std::string& name, bool show);
    /// The story and city components live above this layer; the wiring installs these. Each
    /// returns false when the object has no such component.
    static inline std::function<bool(ash::SceneObject*, DoneFn)> startOpeningAnimationFromUI;
    static inline std::function<bool(ash::SceneObject*, int32_t)> setChuanguanTalkingIndex;
    static inline std::function<bool(ash::SceneObject*, bool)> setChuanguanIsShow;

    void Awake() override;

    /// Handlers the event sources call (public for the widgets that raise them).
    void OnClickEvent(ash::SceneObject* go);
    void OnPressEvent(ash::SceneObject* go, bool isPressed, bool isMoving);
    void OnLastPressEvent(ash::SceneObject* go, bool isPressed);
    void OnSelectEvent(ash::SceneObject* go, bool selected);
    void OnTabClickEvent(ash::SceneObject* go, int32_t index);
    void OnScrollPageEvent(ash::SceneObject* go, int32_t total, int32_t current);

private:
    void CollectNamedChildren();
    void Register(ash::SceneObject* obj, bool logDuplicate);
    const UICallback* FindCallback(const std::string& eventType, ash::SceneObject* go) const;
    void Hook(ash::SceneObject* go, const std::string& eventType);
    void Unhook(ash::SceneObject* go, const std::string& eventType);
    void GuideHook(const std::string& objectName);
    ash::SceneObject* MakeRow(ash::SceneObject* rowTemplate, ash::SceneObject* container, const std::string& templ,
                              int32_t groupIndex, int32_t rowNumber);
    ash::Task TickCreate(std::string node, std::string templ, int32_t count, int32_t groupIndex, float tickTime,
                         std::function<void(int32_t)> callBack);

    ash::Task HideEffectAfter(ash::Handle<ash::SceneObject> effect, float playTime);
    ash::Task AnchorMove(std::string name, ash::Vector2 begin, ash::Vector2 end, float duration, std::string curveKey,
                         DoneFn callBack);
    ash::Task NumberGrow(ash::Handle<ash::SceneObject> target, int32_t begin, int32_t end, float duration, DoneFn callBack);
    void SetEffectRenderers(ash::SceneObject* effect, bool setLayer, bool activeOnly);
    ash::Task DelayedWalk(ash::Handle<ash::SceneObject> armature, float delay);
    /// The panel canvas's current sorting order (SortingOrder without a canvas).
    int32_t CanvasSortingOrder() const;

    int32_t sortingOrder_ = 0;
    /// Hook ids per (event type, object), so a hook is removed exactly.
    struct HookIds {
        uint64_t button = 0, listener = 0, page = 0;
    };
    std::map<std::string, std::map<uint64_t, HookIds>> hooks_;
};

}  // namespace Ashframe
