/*
 * Connects a UI panel to its scripts. At Awake the panel's descendants with "@" in their names are
 * collected into useObjMap, and most other operations take such a name and look the object up
 * there. Components and template rows created later are added to the same map. For events,
 * mName2ObjFuncMap keeps one callback per event type and object, while hooks_ keeps the ids of the
 * engine-side listeners; a hook finds its callback when the event arrives. Callbacks may destroy
 * rows or the panel itself, so code that continues after one works through handles and copies.
 */
#include "ui/lua_behaviour.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/main_settings.h"
#include "base/util.h"
#include "base/app_const.h"
#include "engine/assets/template_asset.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/template.h"
#include "engine/core/text_util.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "resources/resource_manager.h"
#include "script/util_call.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"
#include "ui/widgets/scroll_page.h"
#include "ui/widgets/scroll_rect_listener.h"
#include "ui/widgets/ui_listener.h"
#include "ui/widgets/ui_tab_control.h"

namespace Ashframe {
namespace {

constexpr const char* kLoadError = "加载资源出错了";
constexpr const char* kDuplicate = "重复的名字：";
constexpr const char* kInvalidType = "Invalid EventType:";
constexpr const char* kNamedMarker = "@";

// The marker may stand anywhere in the name, not just at its start.
bool IsNamed(const std::string& name) { return name.find(kNamedMarker) != std::string::npos; }

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would not end.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// Visits `obj` and then its descendants, depth first, inactive ones included.
template <class F>
void Walk(ash::SceneObject* obj, F&& f) {
    // f sees an object before its children, so it may rename the object, but it must not remove or
    // reorder siblings while the walk counts through them.
    f(obj);
    for (int i = 0; i < obj->childCount(); ++i) Walk(obj->GetChild(i), f);
}

// Unknown event types are reported both on the debug console and in the engine log.
void LogBoth(const std::string& text) {
    // Duplicate names found while collecting go through here too.
    Util::LogError(text);
    ash::Log::Warning(text);
}

}  // namespace

// ---- named children --------------------------------------------------------------------------

void LuaBehaviour::Awake() { CollectNamedChildren(); }

// Starts from scratch, so it also forgets which objects were registered without a click sound. The
// walk includes the panel's own root.
void LuaBehaviour::CollectNamedChildren() {
    useObjMap.clear();
    notUseAudioClick.clear();
    Walk(sceneObject(), [this](ash::SceneObject* o) { Register(o, true); });
}

// The first object with a name keeps it, which in this walk is the one highest up or earliest.
// Objects made at run time pass logDuplicate as false, since repeated names are expected among
// copies.
void LuaBehaviour::Register(ash::SceneObject* obj, bool logDuplicate) {
    const std::string& name = obj->GetName();
    if (!IsNamed(name)) return;
    if (useObjMap.count(name)) {
        if (logDuplicate) LogBoth(kDuplicate + name);
        return;
    }
    useObjMap.emplace(name, obj);
}

ash::SceneObject* LuaBehaviour::GetChildObjectByName(const std::string& name) const {
    // Reaches the panel's root whatever it is called, without a marker or an entry in the map.
    if (name == "self") return sceneObject();
    auto it = useObjMap.find(name);
    // The key is the name at registration, so an object renamed later is still found under the old
    // one. A destroyed object gives null through its handle.
    return it == useObjMap.end() ? nullptr : it->second.Get();
}

void LuaBehaviour::CreateComponentOnUI(const std::string& node, const std::string& componentName,
                                       const std::function<void(ash::SceneObject*)>& func) {
    ResourceManager* rm = ResMgr();
    // The bundle is found by the lower-case name and the asset in it by the original spelling:
    // "BagItem" is looked for in "bagitem" plus the extension.
    std::string bundle = ash::ToLowerAscii(componentName);
    bundle += AppConst::ExtName;
    // A missing resource manager and a failed load both end as an empty optional, so one check
    // covers them.
    auto assets = rm ? rm->LoadPrefab(bundle, componentName) : std::nullopt;
    if (!assets || assets->empty()) {
        Util::LogError(kLoadError);
        ash::Log::Error(std::string(kLoadError) + ": " + componentName + " from " + bundle);
        return;
    }
    std::shared_ptr<ash::TemplateAsset> tmpl = assets->front();
    if (!tmpl) return;
    ash::SceneObject* parentNode = GetChildObjectByName(node);
    if (!parentNode) {
        ash::Log::Warning("LuaBehaviour: " + sceneObject()->GetName() + " has no named child " + node + " for " +
                          componentName);
        return;
    }
    ash::SceneObject* go = tmpl->Instantiate(parentNode);
    if (!go) return;
    // Named before the walk below, so that a componentName with the marker gets registered under
    // it.
    go->SetName(componentName);
    go->SetLayer(ash::Layers::kUI);
    go->SetParent(parentNode, false);
    // Brings the local transform to a known state whatever the template was saved with.
    go->transform()->SetLocalScale({1, 1, 1});
    go->transform()->SetLocalRotation(ash::Quaternion::identity());
    go->transform()->SetLocalPosition({0, 0, 0});
    go->SetActive(true);
    // Done before func runs, so the callback can already look up the new children by name.
    Walk(go, [this](ash::SceneObject* o) { Register(o, false); });
    if (func) func(go);
}

// ---- template rows ---------------------------------------------------------------------------

ash::SceneObject* LuaBehaviour::MakeRow(ash::SceneObject* rowTemplate, ash::SceneObject* container,
                                        const std::string& templ, int32_t groupIndex, int32_t rowNumber) {
    ash::SceneObject* copy = ash::Instantiate(*rowTemplate, container);
    // Puts the template's name, placeholders included, in place of whatever the copy was called.
    // The walk below then fills them in.
    copy->SetName(templ);
    copy->SetAsLastSibling();
    copy->transform()->SetLocalScale(rowTemplate->transform()->localScale());
    copy->SetActive(true);
    copy->transform()->SetLocalPosition({0, 0, 0});
    const std::string group = std::to_string(groupIndex);
    const std::string row = std::to_string(rowNumber);
    // Fills the placeholders in the copy's marked names. With group 2 and row 5, "@item_&_#"
    // becomes "@item_2_5". The long form takes precedence over the short one, so in
    // "@TemplateGourp&_#" the "&" stays and the result is "@2&_5". Unmarked names are left alone.
    Walk(copy, [&](ash::SceneObject* o) {
        std::string name = o->GetName();
        if (!IsNamed(name)) return;
        if (name.find("TemplateGourp") != std::string::npos)
            ReplaceAll(name, "TemplateGourp", group);
        else
            ReplaceAll(name, "&", group);
        if (name.find("TemplateSubIndex") != std::string::npos)
            ReplaceAll(name, "TemplateSubIndex", row);
        else
            ReplaceAll(name, "#", row);
        o->SetName(name);
        // A name without placeholders stays equal to the template's, and the map goes on pointing
        // at the template, which later calls need to find under `templ`.
        Register(o, false);
    });
    return copy;
}

void LuaBehaviour::CreateTemplateChildOnUINode(const std::string& node, const std::string& templ, int32_t count,
                                               int32_t groupIndex) {
    // Without a start index the rows are numbered from 1.
    CreateTemplateChildOnUINode(node, templ, count, 0, groupIndex);
}

void LuaBehaviour::CreateTemplateChildOnUINode(const std::string& node, const std::string& templ, int32_t count,
                                               int32_t startIndex, int32_t groupIndex) {
    ash::SceneObject* rowTemplate = GetChildObjectByName(templ);
    ash::SceneObject* container = GetChildObjectByName(node);
    // Logs the name that was not found; if both are missing, it is the container's.
    if (!rowTemplate || !container) {
        ash::Log::Warning("LuaBehaviour: " + sceneObject()->GetName() + " has no named child " +
                          (container ? templ : node) + " to make rows of " + templ + " under " + node);
        return;
    }
    // All children of the container count as rows, whoever made them.
    const int n = container->childCount();
    if (n >= count) {
        // Surplus rows are hidden, not destroyed, so they can be shown again. With 5 children and
        // a count of 2, children 0 and 1 are shown and 2 to 4 hidden.
        for (int i = 0; i < n; ++i) container->GetChild(i)->SetActive(i < count);
        return;
    }
    for (int i = 0; i < n; ++i) container->GetChild(i)->SetActive(true);
    // Only the shortfall is made, and the existing rows keep their names. With 3 children, a count
    // of 5 and startIndex 10, k runs over 3 and 4 and the new rows get numbers 14 and 15.
    for (int k = n; k < count; ++k) MakeRow(rowTemplate, container, templ, groupIndex, startIndex + k + 1);
}

void LuaBehaviour::TickCreateTemplateChildOnUINode(const std::string& node, const std::string& templ, int32_t count,
                                                   int32_t groupIndex, float tickTime,
                                                   const std::function<void(int32_t)>& callBack) {
    // The arguments are references, but TickCreate takes them by value, so they stay valid through
    // its waits.
    StartTask(TickCreate(node, templ, count, groupIndex, tickTime, callBack));
}

ash::Task LuaBehaviour::TickCreate(std::string node, std::string templ, int32_t count, int32_t groupIndex,
                                   float tickTime, std::function<void(int32_t)> callBack) {
    // The caller finishes its own frame before any row is touched or any callback runs.
    co_await ash::NextFrame();
    // Handles, because the objects may be destroyed during a wait or inside a callback. That is
    // also why the loops below test the container on each pass.
    ash::Handle<ash::SceneObject> rowTemplate(GetChildObjectByName(templ));
    ash::Handle<ash::SceneObject> container(GetChildObjectByName(node));
    if (!rowTemplate || !container) {
        ash::Log::Warning("LuaBehaviour: " + sceneObject()->GetName() + " has no named child " +
                          (container ? templ : node) + " to make rows of " + templ + " under " + node);
        co_return;
    }
    const int n = container->childCount();
    // When there are enough rows already, nothing is spread over time: callBack runs for each
    // shown row in the same frame, and the rest are hidden.
    if (n >= count) {
        for (int i = 0; i < n && container; ++i) {
            ash::SceneObject* child = container->GetChild(i);
            // The callback may have removed rows, leaving fewer children than were counted.
            if (!child) break;
            if (i < count) {
                child->SetActive(true);
                if (callBack) callBack(i);
            } else {
                child->SetActive(false);
            }
        }
        co_return;
    }
    // Rows that exist already are reported at once; the ticks are for the new ones.
    for (int i = 0; i < n && container; ++i) {
        if (ash::SceneObject* child = container->GetChild(i)) child->SetActive(true);
        if (callBack) callBack(i);
    }
    for (int index = n; index < count; ++index) {
        // Scripts may take the rows away between two ticks.
        if (!rowTemplate || !container) co_return;
        // The callback for a new row comes one tick after the row is made. With 1 child, a count
        // of 3 and a tick of 0.1 s, callBack(0) runs at once, row 2 is made, callBack(1) follows
        // 0.1 s later, then row 3 is made and callBack(2) comes after another 0.1 s.
        MakeRow(rowTemplate.Get(), container.Get(), templ, groupIndex, index + 1);
        co_await ash::Seconds(tickTime);
        if (callBack) callBack(index);
    }
}

// ---- events ----------------------------------------------------------------------------------

void LuaBehaviour::RegisterListener(const std::string& name, const std::string& eventType, const UICallback& callback) {
    // An unknown name gives null, which the object overload ignores.
    RegisterListener(GetChildObjectByName(name), eventType, callback);
}

void LuaBehaviour::RegisterListener(const std::string& name, const std::string& eventType, const UICallback& callback,
                                    bool clickAudio) {
    // OnClickEvent compares these entries with the clicked object's name. RemoveListener leaves
    // them in place; HideUI and CollectNamedChildren clear them.
    if (!clickAudio) notUseAudioClick.push_back(name);
    RegisterListener(name, eventType, callback);
}

// Keeps one callback per object and event type. Registering again swaps the stored function and
// leaves the hook alone, so the widget does not fire twice.
void LuaBehaviour::RegisterListener(ash::SceneObject* go, const std::string& eventType, const UICallback& callback) {
    if (!go) return;
    ObjFuncMap& map = mName2ObjFuncMap[eventType];
    const ash::Handle<ash::SceneObject> key(go);
    for (ObjFunc& entry : map)
        if (entry.obj == key) {
            entry.func = callback;
            return;
        }
    Hook(go, eventType);
    // Stored even when Hook had nothing to attach to, as with OnDrop or an unknown type.
    map.push_back({key, callback});
}

// Attaches the engine-side listener for one event type. The lambdas carry handles to the panel and
// the object, not the callback, so an event that comes after either is gone does nothing, and a
// callback swapped later is picked up without hooking again.
void LuaBehaviour::Hook(ash::SceneObject* go, const std::string& eventType) {
    const ash::Handle<LuaBehaviour> self(this);
    const ash::Handle<ash::SceneObject> src(go);
    // Filed by event type and object id, so that Unhook can remove exactly this listener.
    HookIds& ids = hooks_[eventType][go->Id().Packed()];
    if (eventType == kOnClick) {
        auto handler = [self, src] {
            if (LuaBehaviour* b = self.Get())
                if (ash::SceneObject* g = src.Get()) b->OnClickEvent(g);
        };
        auto* button = go->GetComponent<ash::Button>();
        // An enabled button reports clicks itself; without one they come through UIListener.
        if (button && button->enabled()) {
            // Unhook can leave a button's hook in place, so registering after a removal would
            // otherwise run the handler twice per click. This also drops listeners that other code
            // put on the button.
            button->onClick.RemoveAllListeners();
            ids.button = button->onClick.AddListener(handler);
        } else {
            ids.listener = UIListener::Get(go)->onClick.AddListener([handler](ash::SceneObject*) { handler(); });
        }
    } else if (eventType == kOnPress) {
        ids.listener = UIListener::Get(go)->onPress.AddListener([self, src](ash::SceneObject*, bool pressed, bool moving) {
            if (LuaBehaviour* b = self.Get())
                if (ash::SceneObject* g = src.Get()) b->OnPressEvent(g, pressed, moving);
        });
    } else if (eventType == kOnLastPress) {
        ids.listener = UIListener::Get(go)->onLastPress.AddListener([self, src](ash::SceneObject*, bool pressed) {
            if (LuaBehaviour* b = self.Get())
                if (ash::SceneObject* g = src.Get()) b->OnLastPressEvent(g, pressed);
        });
    } else if (eventType == kOnSelect) {
        ids.listener = UIListener::Get(go)->onSelect.AddListener([self, src](ash::SceneObject*, bool selected) {
            if (LuaBehaviour* b = self.Get())
                if (ash::SceneObject* g = src.Get()) b->OnSelectEvent(g, selected);
        });
    } else if (eventType == kOnTabClick) {
        ids.listener = UIListener::Get(go)->onTabClick.AddListener([self, src](ash::SceneObject*, int32_t index) {
            if (LuaBehaviour* b = self.Get())
                if (ash::SceneObject* g = src.Get()) b->OnTabClickEvent(g, index);
        });
    } else if (eventType == kOnScrollPage) {
        auto* page = go->GetComponent<ScrollPage>();
        // Without a ScrollPage there is nothing to listen to, and the ids stay at their defaults.
        if (!page) {
            ash::Log::Warning("LuaBehaviour: OnScrollPage on " + go->GetName() + ", which has no ScrollPage");
            return;
        }
        ids.page = page->OnPageChanged.AddListener([self, src](ash::SceneObject*, int32_t total, int32_t current) {
            if (LuaBehaviour* b = self.Get())
                if (ash::SceneObject* g = src.Get()) b->OnScrollPageEvent(g, total, current);
        });
    } else if (eventType == kOnDrop) {
        // Stored, never raised.
    } else {
        LogBoth(kInvalidType + eventType);
    }
}

// Undoes Hook for one object and event type: takes the ids out of hooks_ and removes the matching
// listener. The stored callback is left for the caller to erase.
void LuaBehaviour::Unhook(ash::SceneObject* go, const std::string& eventType) {
    auto* listener = go->GetComponent<UIListener>();
    if (!listener) return;  // a button hooked for clicks keeps its hook
    auto typeIt = hooks_.find(eventType);
    HookIds ids;
    if (typeIt != hooks_.end()) {
        auto it = typeIt->second.find(go->Id().Packed());
        if (it != typeIt->second.end()) {
            // Copied first, since the erase on the next line destroys the record.
            ids = it->second;
            typeIt->second.erase(it);
        }
    }
    if (eventType == kOnDrop) return;
    if (eventType == kOnTabClick) {
        listener->onTabClick.RemoveListener(ids.listener);
    } else if (eventType == kOnSelect) {
        listener->onSelect.RemoveListener(ids.listener);
    } else if (eventType == kOnLastPress) {
        listener->onLastPress.RemoveListener(ids.listener);
    } else if (eventType == kOnPress) {
        listener->onPress.RemoveListener(ids.listener);
    } else if (eventType == kOnClick) {
        auto* button = go->GetComponent<ash::Button>();
        if (button && button->enabled())
            button->onClick.RemoveAllListeners();
        else
            listener->onClick.RemoveListener(ids.listener);
    } else if (eventType == kOnScrollPage) {
        if (auto* page = go->GetComponent<ScrollPage>()) page->OnPageChanged.RemoveListener(ids.page);
    } else {
        LogBoth(kInvalidType + eventType);
    }
}

// Removes the hook and the stored callback. If a button keeps its hook, its clicks still reach
// OnClickEvent, but FindCallback then has nothing to return.
void LuaBehaviour::RemoveListener(const std::string& name, const std::string& eventType) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    auto typeIt = mName2ObjFuncMap.find(eventType);
    if (typeIt == mName2ObjFuncMap.end()) return;
    ObjFuncMap& map = typeIt->second;
    const ash::Handle<ash::SceneObject> key(go);
    auto it = std::find_if(map.begin(), map.end(), [&](const ObjFunc& e) { return e.obj == key; });
    if (it == map.end()) return;
    Unhook(go, eventType);
    map.erase(it);
}

// Unhook changes hooks_ and not the map being walked, so the loops stay valid. Destroyed objects
// have no listener left to remove, and their entries go with the clear.
void LuaBehaviour::ClearListener() {
    for (auto& [eventType, map] : mName2ObjFuncMap) {
        for (const ObjFunc& entry : map)
            if (ash::SceneObject* go = entry.obj.Get()) Unhook(go, eventType);
        map.clear();
    }
}

// Drops the panel's listeners and its list of silent clicks, so both must be registered anew
// before the panel is used again.
void LuaBehaviour::HideUI() {
    notUseAudioClick.clear();
    ClearListener();
}

// Goes the other way from HideUI: it calls the function of that name on the panel's script
// controller.
void LuaBehaviour::CallLuaHideUI() {
    const std::string& name = sceneObject()->GetName();
    PanelManager* panels = PanelMgr();
    // Without a panel manager the controller's name is formed by suffix, so "Bag" gives "BagCtrl".
    const std::string ctrl = panels ? panels->GetUICtrl(name) : name + "Ctrl";
    Util::CallMethod(ctrl, "HideUI", true);
}

void LuaBehaviour::DoTheLastUI(const std::string& newUIName, const std::string& lastUIName, bool newUIOpen) {
    if (DoTheLastUICallBack) {
        auto cb = DoTheLastUICallBack;  // the callback may replace itself
        cb(newUIName, lastUIName, newUIOpen);
    }
}

// The result points into the stored list and is good only until that list changes, so callers copy
// the function before running it. An empty stored function counts as none.
const UICallback* LuaBehaviour::FindCallback(const std::string& eventType, ash::SceneObject* go) const {
    auto typeIt = mName2ObjFuncMap.find(eventType);
    if (typeIt == mName2ObjFuncMap.end()) return nullptr;
    const ash::Handle<ash::SceneObject> key(go);
    for (const ObjFunc& e : typeIt->second)
        if (e.obj == key) return e.func ? &e.func : nullptr;
    return nullptr;
}

// Tells the script-side GuideManager which object of which panel was used. The click handler and,
// on pressing, the two press handlers call it once the callback has returned.
void LuaBehaviour::GuideHook(const std::string& objectName) {
    Util::CallMethod("GuideManager", "UITryFinishStepGuideFromC", sceneObject()->GetName(), objectName, 3);
}

// A callback may unregister itself or destroy the panel; it is copied before the call and the
// guide hook goes through a handle.
void LuaBehaviour::OnClickEvent(ash::SceneObject* go) {
    // Copied because the object may be gone when the guide hook needs its name.
    const std::string name = go->GetName();
    // The sound comes before the callback lookup, so it does not depend on one being stored.
    if (std::find(notUseAudioClick.begin(), notUseAudioClick.end(), name) == notUseAudioClick.end())
        if (SoundManager* sound = SoundMgr()) sound->PlayEffect("UI_Click");
    const UICallback* found = FindCallback(kOnClick, go);
    if (!found) return;
    UICallback cb = *found;
    ash::Handle<LuaBehaviour> self(this);
    cb({go});
    if (LuaBehaviour* b = self.Get()) b->GuideHook(name);
}

void LuaBehaviour::OnPressEvent(ash::SceneObject* go, bool isPressed, bool isMoving) {
    const UICallback* found = FindCallback(kOnPress, go);
    if (!found) return;
    UICallback cb = *found;
    const std::string name = go->GetName();
    ash::Handle<LuaBehaviour> self(this);
    cb({isPressed, isMoving});
    // The release runs the callback too, but the guide hears of the press alone, so one touch is
    // not reported twice.
    if (isPressed)
        if (LuaBehaviour* b = self.Get()) b->GuideHook(name);
}

void LuaBehaviour::OnLastPressEvent(ash::SceneObject* go, bool isPressed) {
    const UICallback* found = FindCallback(kOnLastPress, go);
    if (!found) return;
    UICallback cb = *found;
    const std::string name = go->GetName();
    ash::Handle<LuaBehaviour> self(this);
    cb({isPressed});
    // As with OnPress, the release is not reported to the guide.
    if (isPressed)
        if (LuaBehaviour* b = self.Get()) b->GuideHook(name);
}

// The callback gets the object but not the selected flag, so it cannot tell the two states apart
// from its arguments.
void LuaBehaviour::OnSelectEvent(ash::SceneObject* go, bool /*selected*/) {
    if (const UICallback* found = FindCallback(kOnSelect, go)) {
        UICallback cb = *found;
        cb({go});
    }
}

// Nothing of the panel is used after the call, so a copy of the callback is enough and no handle
// is needed. The same goes for the select and page handlers.
void LuaBehaviour::OnTabClickEvent(ash::SceneObject* go, int32_t index) {
    if (const UICallback* found = FindCallback(kOnTabClick, go)) {
        UICallback cb = *found;
        cb({go, index});
    }
}

void LuaBehaviour::OnScrollPageEvent(ash::SceneObject* go, int32_t total, int32_t current) {
    if (const UICallback* found = FindCallback(kOnScrollPage, go)) {
        UICallback cb = *found;
        // Unlike the tab event, this passes just the two numbers and not the object.
        cb({total, current});
    }
}

// ---- small widget operations -----------------------------------------------------------------

namespace {
// The component T of the named child, or nullptr; `must` logs when the child lacks it.
template <class T>
T* ChildComponent(const LuaBehaviour& b, const std::string& name, bool must = false) {
    ash::SceneObject* go = b.GetChildObjectByName(name);
    if (!go) return nullptr;
    T* c = go->GetComponent<T>();
    // A name that matches no child returns null above without a log, even with `must`. T needs a
    // kTypeName in either case, because this line is compiled for each T used.
    if (!c && must)
        ash::Log::Warning("LuaBehaviour: the named child " + name + " of " + b.sceneObject()->GetName() + " has no " +
                          T::kTypeName);
    return c;
}
}  // namespace

void LuaBehaviour::EnableComponent(const std::string& name, const std::string& type, bool enable) {
    // Button is the one type handled; other type names are ignored.
    if (type != "Button") return;
    if (auto* button = ChildComponent<ash::Button>(*this, name)) button->SetEnabled(enable);
}

void LuaBehaviour::SetScrollPageDefaultIndex(const std::string& name, int32_t index) {
    if (auto* page = ChildComponent<ScrollPage>(*this, name)) page->SetDefaultIndex(index);
}

void LuaBehaviour::SetDefaultTabindex(const std::string& name, int32_t index) {
    if (auto* tabs = ChildComponent<UITabControl>(*this, name, true)) tabs->SetDefaultTabindex(index);
}

void LuaBehaviour::AddScrollRectOnValueChangeListener(const std::string& name, const std::function<void(bool)>& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    auto* listener = go->GetComponent<ScrollRectOnValueChangedListener>();
    // Added on first use and found again on later calls, so an object does not collect several of
    // them.
    if (!listener) listener = go->AddComponent<ScrollRectOnValueChangedListener>();
    listener->StartBind(callBack);
}

void LuaBehaviour::SetScrollRectEnabled(const std::string& name, bool enabled) {
    if (auto* scroll = ChildComponent<ash::ScrollRect>(*this, name)) scroll->SetEnabled(enabled);
}

void LuaBehaviour::SetInputText(const std::string& name, const std::string& text) {
    // Does nothing if the child or its InputField is missing; SetInputFiledText does the same but
    // logs a missing InputField.
    if (auto* input = ChildComponent<ash::InputField>(*this, name)) input->SetText(text);
}

std::string LuaBehaviour::GetInputText(const std::string& name) const {
    auto* input = ChildComponent<ash::InputField>(*this, name);
    // A missing field and an empty one both give "", so the caller cannot tell them apart.
    return input ? input->text() : std::string();
}

void LuaBehaviour::SetInputFiledText(const std::string& name, const std::string& text) {
    if (auto* input = ChildComponent<ash::InputField>(*this, name, true)) input->SetText(text);
}

std::string LuaBehaviour::GetInputFiledText(const std::string& name) const {
    auto* input = ChildComponent<ash::InputField>(*this, name, true);
    // Returns "" for a missing field as well, but logs when the child exists without one.
    return input ? input->text() : std::string();
}

void LuaBehaviour::SetLayoutElementIgnoreLayout(const std::string& layout, bool ignoreLayout) {
    if (auto* e = ChildComponent<ash::LayoutElement>(*this, layout, true)) e->ignoreLayout = ignoreLayout;
}

float LuaBehaviour::GetLayoutElementHeight(const std::string& layout) const {
    auto* e = ChildComponent<ash::LayoutElement>(*this, layout, true);
    // 0 stands for a missing child or element as well as for a real preferred height of 0.
    return e ? e->preferredHeight : 0.0f;
}

void LuaBehaviour::SetLayoutElementHeight(const std::string& layout, float h) {
    if (auto* e = ChildComponent<ash::LayoutElement>(*this, layout, true)) e->preferredHeight = h;
}

// On devices of the fat ratio, gives the child the size of the panel's root; on others the
// template's layout stays.
void LuaBehaviour::TryFixElementSize(const std::string& name) {
    if (MainSettings::deviceScrrenRatio != ScreenRatio::fat) return;
    auto* child = ChildComponent<ash::RectTransform>(*this, name);
    // Null when the root's transform is not a RectTransform, in which case there is no size to
    // copy.
    auto* own = dynamic_cast<ash::RectTransform*>(sceneObject()->transform());
    if (!child || !own) return;
    const ash::Rect r = own->rect();
    // Sets the size by way of the current anchors, so they stay as they are and the child ends up
    // with the root's width and height.
    child->SetSizeWithCurrentAnchors(ash::RectTransform::Axis::Horizontal, r.width);
    child->SetSizeWithCurrentAnchors(ash::RectTransform::Axis::Vertical, r.height);
    child->SetAnchoredPosition({1, 1});
}

void LuaBehaviour::TrySetSceneCameraRect(ash::Camera* camera, float x, float y, float width, float height) {
    // A null camera is ignored, so scripts may pass one that was not found.
    if (camera) camera->rect = {x, y, width, height};
}

}  // namespace Ashframe
