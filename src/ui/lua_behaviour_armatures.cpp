// LuaBehaviour's skeletal animations on panels (armatures built under named children and drawn
// on the "UI" sorting layer through the UI camera), and its forwarders to the components of other
// subsystems on named children.

#include "base/random.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/skeleton/armature_component.h"
#include "engine/ui/canvas.h"
#include "resources/db_animation_manager.h"
#include "ui/lua_behaviour.h"
#include "ui/widgets/small_components.h"

namespace Ashframe {
namespace {

// Visits the object before its children, depth first. The child count is read again on each pass,
// so `f` must not add, remove or reorder children during the walk.
template <class F>
void WalkAll(ash::SceneObject* obj, F&& f) {
    f(obj);
    for (int i = 0; i < obj->childCount(); ++i) WalkAll(obj->GetChild(i), f);
}

// Every descendant (the object included) on the UI layer, so the UI camera draws it.
void PutOnUILayer(ash::SceneObject* obj) {
    WalkAll(obj, [](ash::SceneObject* o) { o->SetLayer(ash::Layers::kUI); });
}

// The armature of an object: its own, else the first one below it.
ash::ArmatureComponent* ArmatureOf(ash::SceneObject* go) {
    // Accepts null, so callers can pass a lookup result straight in.
    return go ? go->GetComponentInChildren<ash::ArmatureComponent>(true) : nullptr;
}

// The first child that is not being destroyed.
ash::SceneObject* FirstChild(ash::SceneObject* node) {
    // A destroyed child can still be listed under its node for a while. Skipping it lets a second
    // call to CreateDBAnimationOnUI find the replacement figure instead of the dying one.
    for (int i = 0; i < node->childCount(); ++i)
        if (!node->GetChild(i)->isDestroying()) return node->GetChild(i);
    return nullptr;
}

// The scene's skeleton-data mapping: the animation registry's own one.
DBAnimaitonMapping* SceneMapping() {
    // A missing registry and an unset mapping both give null, which the caller treats as having no
    // skeleton data.
    if (DBAnimationManager::Instance)
        if (DBAnimaitonMapping* m = DBAnimationManager::Instance->dbMapping.Get()) return m;
    return nullptr;
}

}  // namespace

// Reads the canvas at call time; the order stored by SetSortingOrder is only the fallback.
int32_t LuaBehaviour::CanvasSortingOrder() const {
    auto* own = GetComponent<ash::Canvas>();
    return own ? own->sortingOrder : SortingOrder();
}

// `name` serves three times: to find the child, as the key into the mapping and as the armature to
// build. `animationName` only names the created object; the clips played are the fixed "idle" and
// "walk".
void LuaBehaviour::CreateDBAnimationOnUI(const std::string& name, const std::string& animationName) {
    ash::SceneObject* node = GetChildObjectByName(name);
    if (!node) return;
    if (ash::SceneObject* first = FirstChild(node)) {
        // The object name is the reuse key. A match keeps the figure's current animation and
        // starts no second delayed walk; only its sorting is refreshed, since the canvas order may
        // have changed.
        if (first->GetName() == animationName) {
            if (auto* arm = ArmatureOf(first)) {
                arm->SetSortingLayerName("UI");
                arm->sortingOrder = CanvasSortingOrder();
            }
            return;
        }
        // Runs before the data lookup, so a `name` without skeleton data still loses its old first
        // child and gets no new one.
        ash::Destroy(first);
    }
    DBAnimaitonMapping* mapping = SceneMapping();
    auto data = mapping ? mapping->GetDBData(name) : nullptr;
    if (!data) return;
    // Named after the shown animation, so the next call with the same name keeps it.
    auto* arm = ash::ArmatureComponent::Build(data, name, 0.01f, 1.0f, node, animationName);
    if (!arm) return;
    arm->SetFrameCacheRate(30);
    ash::Transform* t = arm->transform();
    t->SetLocalPosition({0, 0, 0});
    t->SetLocalScale({100, 100, 100});
    t->SetLocalRotation(ash::Quaternion::identity());
    arm->flipX = true;
    // A play count of -1 means the animation's own count.
    arm->Play("idle", -1);
    // Must follow Build, so that the objects created for the armature are there to be walked.
    PutOnUILayer(arm->sceneObject());
    arm->SetSortingLayerName("UI");
    arm->sortingOrder = CanvasSortingOrder();
    // The task gets a handle, not a raw pointer, because the figure may be destroyed during the
    // wait. The random delay makes figures created together start walking at different moments.
    StartTask(DelayedWalk(ash::Handle<ash::SceneObject>(arm->sceneObject()), ash::Random::Range(0.0f, 0.9f)));
}

ash::Task LuaBehaviour::DelayedWalk(ash::Handle<ash::SceneObject> armature, float delay) {
    co_await ash::Seconds(delay);
    // Resolved only after the wait; a figure replaced or removed meanwhile gives null and the task
    // ends quietly.
    if (ash::SceneObject* o = armature.Get())
        if (auto* arm = o->GetComponent<ash::ArmatureComponent>()) arm->Play("walk", -1);
}

// Each successful call adds another armature; existing children of `node` are neither reused nor
// removed. The data is checked before the node, so if both are missing only the animation warning
// appears.
void LuaBehaviour::CreateDBOnUI(const std::string& node, const std::string& dbName, const std::string& animationName,
                                float scale, ash::Vector2 position, bool flip,
                                const std::function<void(ash::SceneObject*)>& callback) {
    auto data = DBAnimationManager::Instance ? DBAnimationManager::Instance->Get(dbName) : nullptr;
    if (!data) {
        ash::Log::Warning(kWrongAnimationId + dbName);
        return;
    }
    ash::SceneObject* parent = GetChildObjectByName(node);
    if (!parent) {
        ash::Log::Warning("CreateDBOnUI: no named child " + node);
        return;
    }
    auto* arm = ash::ArmatureComponent::Build(data, dbName, 0.01f, 1.0f, parent, dbName);
    if (!arm) return;
    arm->transform()->SetLocalPosition({position.x, position.y, 0});
    arm->Play(animationName, -1);
    arm->flipX = flip;
    arm->SetSortingLayerName("UI");
    // One above the panel's stored order, so 20 gives 21. CreateDBAnimationOnUI instead uses the
    // canvas's own order unchanged.
    arm->sortingOrder = SortingOrder() + 1;
    PutOnUILayer(arm->sceneObject());
    arm->transform()->SetLocalScale({scale, scale, 1});
    // Runs last and before this method returns, so the callback sees the armature placed, sorted
    // and scaled. The early returns above skip it.
    if (callback) callback(arm->sceneObject());
}

// An unknown name becomes a null object, which PlayUIDBAnimation ignores without a warning.
void LuaBehaviour::DBPlayUIAnimation(const std::string& name, const std::string& animationName) {
    PlayUIDBAnimation(GetChildObjectByName(name), animationName);
}

void LuaBehaviour::PlayUIDBAnimation(ash::SceneObject* go, const std::string& animationName) {
    if (auto* arm = ArmatureOf(go)) arm->Play(animationName, -1);
}

void LuaBehaviour::PlayArmatureAnimation(ash::SceneObject* g, const std::string& aniName, int32_t times) {
    // For example, 3 plays three times, while 0 and -2 both become -1, the animation's own count.
    if (auto* arm = ArmatureOf(g)) arm->Play(aniName, times <= 0 ? -1 : times);
}

void LuaBehaviour::SetDragonPlaySpeed(ash::SceneObject* g, float speed) {
    if (auto* arm = ArmatureOf(g)) arm->SetTimeScale(speed);
}

// ---- forwarders --------------------------------------------------------------------------------

namespace {
// Calls `hook` on the named child; a missing child, hook or component is logged.
template <class Hook, class... Args>
void ForwardTo(LuaBehaviour& b, const std::string& name, const char* what, const Hook& hook, Args&&... args) {
    ash::SceneObject* go = b.GetChildObjectByName(name);
    // The order of the tests matters: the hook is called only once the child is known to exist and
    // the hook to be installed, as calling an empty std::function throws. A hook that returns
    // false gives the same warning.
    if (!go || !hook || !hook(go, std::forward<Args>(args)...)) ash::Log::Warning("LuaBehaviour: " + name + " has no " + what);
}
}  // namespace

// When forwarding fails, only the warning is logged; `callBack` is not run here.
void LuaBehaviour::PlayCustomAnimation(const std::string& name, const DoneFn& callBack) {
    ForwardTo(*this, name, "OpenningAnimation", startOpeningAnimationFromUI, callBack);
}

void LuaBehaviour::ShowImageNumber(const std::string& name, bool showSymbol, int64_t number) {
    ash::SceneObject* go = GetChildObjectByName(name);
    // This component type is known to this layer, so it is fetched directly instead of through an
    // installed hook.
    auto* h = go ? go->GetComponent<ImageNumberHelper>() : nullptr;
    if (!h) {
        ash::Log::Warning("LuaBehaviour: " + name + " has no ImageNumberHelper");
        return;
    }
    h->ShowImageNumber(showSymbol, number);
}

// The index is passed on without a range check.
void LuaBehaviour::SetChaGuanTalkingIndex(const std::string& name, int32_t index) {
    ForwardTo(*this, name, "UIChuanguanHelper", setChuanguanTalkingIndex, index);
}

void LuaBehaviour::SetChuanIsShow(const std::string& name, bool show) {
    ForwardTo(*this, name, "UIChuanguanHelper", setChuanguanIsShow, show);
}

}  // namespace Ashframe
