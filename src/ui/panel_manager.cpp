/*
 * Opens, stacks, hides and destroys the game's panels, and serves the tool panels that live under
 * a root of their own. CreatePanel builds a panel from its bundle and ShowExisting brings one
 * back, while DoTheLastUI hides or restores the panel beneath; openedUI, the sibling order and the
 * rising sorting order carry the stack between calls. Tool panels are found by name and created on
 * first request, some with a queue of waiting requests. Start runs the boot flow from agreement to
 * logo. Handles guard objects across callbacks and frames, since either may outlive them.
 */
#include "ui/panel_manager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/run_state.h"
#include "panels/debug_console.h"
#include "base/facade.h"
#include "base/main_settings.h"
#include "base/manager_name.h"
#include "base/util.h"
#include "base/app_const.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/template_asset.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/text_util.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/ui/canvas.h"
#include "panels/loading.h"
#include "panels/logo_helper.h"
#include "panels/notices.h"
#include "panels/tool_tips.h"
#include "panels/uer_agreement.h"
#include "panels/waiting.h"
#include "resources/resource_manager.h"
#include "resources/update_game.h"
#include "resources/version_updater.h"
#include "script/util_call.h"
#include "ui/lua_behaviour.h"
#include "ui/motion_blur_effects.h"

namespace Ashframe {
namespace {

constexpr const char* kLoadError = "加载资源出错了";
constexpr const char* kBundleExt = AppConst::ExtName;

constexpr auto Lower = ash::ToLowerAscii;

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Keeps the list free of duplicates and in the order of insertion.
void AddUnique(std::vector<std::string>& list, const std::string& name) {
    if (!Contains(list, name)) list.push_back(name);
}

// Erases the first match only, so a name that was pushed twice needs two removals. An unknown name
// changes nothing.
void RemoveOne(std::vector<std::string>& list, const std::string& name) {
    auto it = std::find(list.begin(), list.end(), name);
    if (it != list.end()) list.erase(it);
}

// The first direct child named `name` that is not on its way out.
ash::SceneObject* ChildNamed(const ash::SceneObject* parent, const std::string& name) {
    // A null parent is accepted, so callers can pass Parent() or ToolUIParent() without testing it
    // first.
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        ash::SceneObject* c = parent->GetChild(i);
        // A destroyed object can stay in the child list for a while. Without the second test
        // ShowUI could reopen a panel that is about to vanish.
        if (c->GetName() == name && !c->isDestroying()) return c;
    }
    return nullptr;
}

// With `position` false the local position of the template is kept; scale and rotation are reset
// either way.
void ResetLocal(ash::SceneObject* go, bool position) {
    ash::Transform* t = go->transform();
    t->SetLocalScale({1, 1, 1});
    t->SetLocalRotation(ash::Quaternion::identity());
    if (position) t->SetLocalPosition({0, 0, 0});
}

// Load failures go to the utility logger (the debug console) as the fixed text, and to the engine
// log with what was asked for, so headless runs see them too.
void ReportLoadError(const std::string& what) {
    // The console's lines may come back here (the console itself is a tool panel).
    static bool reporting = false;
    // Only the outermost call writes to the console. If showing that line fails to load the
    // console itself, the nested call skips this block and goes straight to the engine log, which
    // ends the recursion.
    if (!reporting) {
        reporting = true;
        Util::LogError(kLoadError);
        reporting = false;
    }
    ash::Log::Error(std::string(kLoadError) + ": " + what);
}

// A tool panel whose component belongs to a part of the client that is not there yet.
void MissingComponent(const std::string& panel, const char* component) {
    // Returns void so that a void caller can report and leave in one statement: return
    // MissingComponent(...).
    ash::Log::Warning("PanelManager: the tool panel " + panel + " has no " + component +
                      " component; nothing more is done with it");
}

// The panels whose visibility also switches the "Main Camera" on and off, see DoTheLastUI.
bool IsCityMain(const std::string& name) { return name == "OutWorld_Main" || name == "OutWorld_MainNew"; }

bool Fat() { return MainSettings::deviceScrrenRatio == ScreenRatio::fat; }

}  // namespace

PanelManager::PanelManager() {
    // Tool panels that HideAllUI leaves alone; it destroys the other children of the tool root.
    constToolUIs = {"Tools_BubbleTips", "Tools_Loading", "Tools_Waiting", "ToolTips", "Tools_Update"};
    // Panels that open on top of another without hiding it: DoTheLastUI returns at once for these
    // names.
    popUIs = {"Common_Tips",
              "OutWorld_ItemInfo",
              "Common_ResourceInfo",
              "Grave_EventTrigger",
              "Grave_GoodsInfo",
              "OutWorld_BuildingLevelUP",
              "Grave_Muxueshangren",
              "Grave_Attribute",
              "Grave_Accounts",
              "Grave_BossSceneBeginShow",
              "OutWorld_PlayerStats",
              "OutWorld_Main_Mail",
              "Grave_AdventureMain",
              "Grave_MonsterProInfo",
              "Grave_TrapProInfo",
              "OutWorld_HeroInfo_ConvertJob",
              "OutWorld_TeamHouse_DrawCards",
              "OutWorld_SevenDay",
              "OutWorld_SFSevenDay",
              "OutWorld_DailySign"};
    // Controller names for GetUICtrl that are looked up before its general rule, panel name plus
    // "Ctrl". Grave_Accounts, for instance, gives AccountsCtrl and not Grave_AccountsCtrl.
    uiName2CtrlNames = {
        {"Common_ResourceInfo", "ResourceInfoCtrl"},
        {"Common_Tips", "ResourceInfoCtrl"},
        {"Grave_Accounts", "AccountsCtrl"},
        {"Grave_AdventureMain", "AdventureMainCtrl"},
        {"Grave_Attribute", "AttributeCtrl"},
        {"Grave_BossSceneBeginShow", "BossSceneBeginShowCtrl"},
        {"Grave_EventTrigger", "EventTriggerCtrl"},
        {"Grave_GoodsInfo", "GoodsInfoCtrl"},
        {"Grave_MonsterProInfo", "MonsterProInfoCtrl"},
        {"Grave_Muxueshangren", "MuxueshangrenCtrl"},
        {"Grave_ReplaceEquip", "HelpUI_ReplaceEquipCtrl"},
        {"Grave_TrapProInfo", "TrapProInfoCtrl"},
        {"Login", "LoginCtrl"},
    };
}

PanelManager* PanelManager::Current() { return AppFacade::Instance().GetManager<PanelManager>(ManagerName::Panel); }

void PanelManager::Awake() {
    // The package downloader reaches the loading screen through hooks installed by the wiring
    // (app/wiring.cpp).
}

void PanelManager::OnDestroy() {}

void PanelManager::Start() {
    // A --script run drives the client itself: no agreement, logo or boot flow.
    if (BootFlowHeldBack()) return;
    RunStartUpFlow();
}

// ---- roots -----------------------------------------------------------------------------------

ash::SceneObject* PanelManager::Root(ash::Handle<ash::SceneObject>& cache, const char* path) {
    // The cached object counts only while it is alive and not being destroyed; otherwise the path
    // is searched again.
    if (ash::SceneObject* o = cache.Get(); o && !o->isDestroying()) return o;
    ash::SceneObject* gm = AppFacade::Instance().GameManagerObject();
    // Without a registered game manager object the search starts from the object this component
    // sits on.
    if (!gm) gm = sceneObject();
    ash::SceneObject* found = gm ? gm->FindChild(path) : nullptr;
    // A failed search stores an empty handle, so the next call simply tries again.
    cache = found;
    return found;
}

ash::SceneObject* PanelManager::Parent() { return Root(parent, "UGUI/UIROOT"); }
ash::SceneObject* PanelManager::ToolUIParent() { return Root(toolUIParent, "UGUI/ToolUI"); }
ash::SceneObject* PanelManager::CommonMask() { return Root(commonMask, "UGUI/commonMask"); }

ash::Camera* PanelManager::UICamera() {
    if (ash::Camera* c = uiCamera.Get()) return c;
    // A throwaway slot: the camera component is what gets cached, not the object that carries it.
    ash::Handle<ash::SceneObject> slot;
    ash::SceneObject* obj = Root(slot, "UGUI/uicamera");
    ash::Camera* cam = obj ? obj->GetComponent<ash::Camera>() : nullptr;
    if (!cam) ash::Log::Error("PanelManager: GameManager/UGUI/uicamera with its camera is missing");
    uiCamera = cam;
    return cam;
}

// ---- lists -----------------------------------------------------------------------------------

void PanelManager::AddPopUIs(const std::string& name) { AddUnique(popUIs, name); }
void PanelManager::RemovePopUIs(const std::string& name) { RemoveOne(popUIs, name); }
void PanelManager::AddConstToolUIs(const std::string& name) { AddUnique(constToolUIs, name); }
void PanelManager::RemoveConstToolUIs(const std::string& name) { RemoveOne(constToolUIs, name); }

void PanelManager::AddUiName2CtrlNames(const std::string& key, const std::string& value) {
    // emplace does not overwrite: a key that is already present keeps its old value, so remove it
    // first to change it.
    uiName2CtrlNames.emplace(key, value);
}

void PanelManager::RemoveUiName2CtrlNames(const std::string& key) { uiName2CtrlNames.erase(key); }

void PanelManager::AddOpenUInoHide(ash::SceneObject* panel) {
    if (!panel) return;
    ash::Handle<ash::SceneObject> h(panel);
    // Compares object identity, not names, so two instances with the same name are both kept.
    if (std::find(openUInoHide.begin(), openUInoHide.end(), h) == openUInoHide.end()) openUInoHide.push_back(h);
}

void PanelManager::RemoveOpenUInoHide(ash::SceneObject* panel) {
    if (!panel) return;
    auto it = std::find(openUInoHide.begin(), openUInoHide.end(), ash::Handle<ash::SceneObject>(panel));
    if (it != openUInoHide.end()) openUInoHide.erase(it);
}

std::string PanelManager::GetUICtrl(const std::string& name) const {
    auto it = uiName2CtrlNames.find(name);
    // A name without an entry gets the suffix: "Bag" becomes "BagCtrl".
    return it != uiName2CtrlNames.end() ? it->second : name + "Ctrl";
}

ash::SceneObject* PanelManager::FindToolUI(const std::string& uiName) { return ChildNamed(ToolUIParent(), uiName); }

// ---- panels ----------------------------------------------------------------------------------

ash::SceneObject* PanelManager::CreatePanel(const std::string& name, bool show, const ObjectCallback& func) {
    // Manager and root are checked before anything is recorded, so this failure leaves the opened
    // list, the panel beneath and the sorting order as they were.
    ResourceManager* rm = ResMgr();
    ash::SceneObject* root = Parent();
    if (!rm || !root) {
        ash::Log::Error("PanelManager: cannot create the panel " + name + ": " +
                        (rm ? "GameManager/UGUI/UIROOT is missing" : "there is no resource manager"));
        return nullptr;
    }
    // The bundle name is lower case while the asset inside keeps its spelling: OutWorld_Main is
    // looked for in outworld_main plus the extension.
    const std::string bundle = Lower(name) + kBundleExt;
    auto assets = rm->LoadPrefab(bundle, name);
    if (!assets || assets->empty()) {
        ReportLoadError("panel " + name + " from " + bundle);
        return nullptr;
    }
    openedUI.push_back(name);
    std::shared_ptr<ash::TemplateAsset> tmpl = assets->front();
    if (!tmpl) {
        ash::Log::Warning("PanelManager: the bundle " + bundle + " has no template " + name);
        return nullptr;
    }
    // Must run before the new panel is in the tree. DoTheLastUI searches from the last child
    // backwards, and once the new panel sits there the search would stop at its own name and hide
    // nothing.
    DoTheLastUI(name, true);

    ash::SceneObject* go = tmpl->Instantiate(root);
    if (!go) return nullptr;
    // The panel stays inactive while it is named, placed and given its components, so it is not
    // seen half built.
    go->SetActive(false);
    go->SetName(name);
    go->SetLayer(ash::Layers::kUI);
    go->SetParent(root, false);
    ResetLocal(go, true);

    auto* behaviour = go->AddComponent<LuaBehaviour>();
    if (show) AddOpenUInoHide(go);

    auto* canvas = go->GetComponent<ash::Canvas>();
    // A canvas, scaler or raycaster that came with the template is reused; a missing one is added.
    if (!canvas) canvas = go->AddComponent<ash::Canvas>();
    canvas->renderMode = ash::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = UICamera();
    canvas->SetSortingLayerName("UI");
    // Each panel takes the next step, so later ones sort above earlier ones: the third after a
    // reset gets the base plus three steps. The canvas and the behaviour must be given the same
    // value.
    currentSortingOrder += kSortingStep;
    canvas->sortingOrder = currentSortingOrder;
    behaviour->SetSortingOrder(currentSortingOrder);

    auto* scaler = go->GetComponent<ash::CanvasScaler>();
    if (!scaler) scaler = go->AddComponent<ash::CanvasScaler>();
    scaler->uiScaleMode = ash::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {720, 1280};
    // 1 scales by height and 0 by width. On a 1536x2048 screen, height gives 2048/1280 = 1.6 and
    // all 1280 units fit; width would give about 2.13, and the same units would need some 2730
    // pixels.
    scaler->matchWidthOrHeight = Fat() ? 1.0f : 0.0f;
    if (!go->GetComponent<ash::GraphicRaycaster>()) go->AddComponent<ash::GraphicRaycaster>();

    // The callback below may destroy the panel, so its survival is tested through a handle and not
    // through the raw pointer.
    ash::Handle<ash::SceneObject> handle(go);
    if (show) {
        go->SetActive(true);
        // The callback sees the panel already active and fully configured, but before it moves to
        // the front and before the guide is told.
        if (func) func(go);
        if (!handle) return nullptr;  // the callback destroyed it
        go->SetAsLastSibling();
        Util::CallMethod("GuideManager", "UITryStartGuideFromC", name, 1);
    } else {
        // A preloaded panel goes behind the others, so a search from the last child meets the
        // panels in front of it first.
        go->SetAsFirstSibling();
    }
    currentOpenUI = handle;
    return handle.Get();
}

void PanelManager::ShowUI(const std::string& name, const ObjectCallback& func) {
    // An instance that is still under the root, hidden or visible, is reused; the bundle is loaded
    // only when there is none.
    if (ash::SceneObject* existing = ChildNamed(Parent(), name)) {
        ShowExisting(existing, name, func);
        return;
    }
    CreatePanel(name, true, func);
}

void PanelManager::ShowExisting(ash::SceneObject* panel, const std::string& name, const ObjectCallback& func) {
    ash::Handle<ash::SceneObject> handle(panel);
    // A panel that is already open goes through a full hide first. Its hide script runs and its
    // name leaves openedUI, so the push below does not make a second entry.
    if (panel->activeSelf()) HideUI(name, false);
    // The hide runs script code, which may have destroyed the panel.
    if (!handle) return;
    openedUI.push_back(name);
    panel->SetActive(true);
    AddOpenUInoHide(panel);

    // A reopened panel takes a fresh order, which puts it above panels opened since it was last
    // shown.
    currentSortingOrder += kSortingStep;
    if (auto* canvas = panel->GetComponent<ash::Canvas>()) canvas->sortingOrder = currentSortingOrder;
    if (auto* behaviour = panel->GetComponent<LuaBehaviour>()) behaviour->SetSortingOrder(currentSortingOrder);

    if (func) func(panel);
    if (!handle) return;
    // Must come before SetAsLastSibling. With the panel already last, the search in DoTheLastUI
    // would find it first, return because the names match, and leave the panel beneath visible.
    DoTheLastUI(name, true);
    panel->SetAsLastSibling();
    Util::CallMethod("GuideManager", "UITryStartGuideFromC", name);
    currentOpenUI = handle;
}

void PanelManager::PreloadUI(const std::string& name) {
    if (ash::SceneObject* existing = ChildNamed(Parent(), name)) existing->SetActive(false);
    // With `show` false the new panel stays inactive, runs no callback, starts no guide and is not
    // added to openUInoHide.
    CreatePanel(name, false, {});
}

void PanelManager::HideUI(const std::string& name, bool destroy) {
    // The name goes first, so the search in DoTheLastUI below cannot take the closing panel for
    // the one beneath. This happens even when no such panel exists under the root.
    RemoveOne(openedUI, name);
    ash::SceneObject* root = Parent();
    ash::SceneObject* panel = ChildNamed(root, name);
    if (!panel) return;
    RemoveOpenUInoHide(panel);
    // The behaviour is told before the panel is deactivated or destroyed, so its hide code still
    // has the panel to work with.
    if (auto* behaviour = panel->GetComponent<LuaBehaviour>()) behaviour->HideUI();
    // Moves the closing panel out of the front place, which belongs to the top of the stack.
    panel->SetAsFirstSibling();
    if (destroy)
        ash::Destroy(panel);
    else if (panel->activeSelf())
        panel->SetActive(false);
    // Brings back the panel beneath. This has to precede the loop below, which looks for the
    // topmost active child and would otherwise miss the one just restored.
    DoTheLastUI(name, false);

    ash::SceneObject* top = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        ash::SceneObject* c = root->GetChild(i);
        // Each match replaces the previous one, so `top` ends as the last active child. A panel
        // just passed to Destroy may still be listed and is left out.
        if (c->activeSelf() && !c->isDestroying()) top = c;
    }
    // Becomes empty when no panel is active any more.
    currentOpenUI = top;
    if (top) Util::CallMethod("GuideManager", "UITryStartGuideFromC", top->GetName(), 2);
}

// Hides or restores the panel beneath the one that opens or closes. With A open, opening B finds A
// as the last opened child and deactivates it; when B closes, its name is already out of openedUI,
// so the search finds A again and reactivates it.
void PanelManager::DoTheLastUI(const std::string& newUIName, bool newUIOpen) {
    if (Contains(popUIs, newUIName)) return;
    ash::SceneObject* root = Parent();
    if (!root) return;
    ash::SceneObject* last = nullptr;
    for (int i = root->childCount() - 1; i >= 0; --i) {
        ash::SceneObject* c = root->GetChild(i);
        // Membership in openedUI matters, not visibility: the panel to restore is itself inactive
        // at this point, while closed panels kept for reuse are passed over.
        if (!c->isDestroying() && Contains(openedUI, c->GetName())) {
            last = c;
            break;
        }
    }
    // Either nothing lies beneath, or the panel in question is itself in front, so there is no
    // neighbour to change.
    if (!last || last->GetName() == newUIName) return;
    const std::string lastName = last->GetName();
    if (newUIOpen) {
        last->SetActive(false);
        // The scene camera follows the city panel: off while another panel covers it, on again
        // when it returns.
        if (IsCityMain(lastName)) SetCityCameraEnabled(false);
    } else {
        last->SetActive(true);
        currentOpenUI = last;
        if (IsCityMain(lastName)) SetCityCameraEnabled(true);
    }
    // The flag tells the neighbour its own new state, the opposite of the other panel's: opening B
    // over A calls A's behaviour with false, closing B calls it with true.
    if (auto* behaviour = last->GetComponent<LuaBehaviour>()) behaviour->DoTheLastUI(newUIName, lastName, !newUIOpen);
}

void PanelManager::SetCityCameraEnabled(bool enabled) {
    // Looked up by name on every call, because the camera belongs to the scene and not to this
    // manager. Without one there is nothing to switch.
    ash::SceneObject* cam = ash::SceneObject::Find("Main Camera");
    if (!cam) return;
    if (auto* c = cam->GetComponent<ash::Camera>()) c->SetEnabled(enabled);
}

void PanelManager::HideAllUI(bool des) {
    // Cleared before any hide code runs, so a DoTheLastUI call from there finds no opened name and
    // does not reactivate a panel in the middle of the sweep.
    openedUI.clear();
    if (ash::SceneObject* root = Parent()) {
        // The loop works on a snapshot of handles, because hide scripts may destroy or reorder
        // children while it runs.
        std::vector<ash::Handle<ash::SceneObject>> panels;
        for (int i = 0; i < root->childCount(); ++i) panels.emplace_back(root->GetChild(i));
        for (const auto& h : panels) {
            ash::SceneObject* panel = h.Get();
            if (!panel || panel->isDestroying()) continue;
            // Panels that were already hidden are not told again, but they are still destroyed
            // when `des` is set.
            if (panel->activeSelf()) {
                panel->SetActive(false);
                if (auto* behaviour = panel->GetComponent<LuaBehaviour>()) behaviour->CallLuaHideUI();
            }
            // The handle is tested once more, since the hide call above may have destroyed the
            // panel.
            if (des && h) ash::Destroy(h.Get());
        }
    }
    // Panels kept alive hold their old order until ShowExisting gives them a new one, counted from
    // the base again.
    currentSortingOrder = kBaseSortingOrder;
    if (ash::SceneObject* tools = ToolUIParent()) {
        // Collected first and destroyed afterwards, so the child list is not changed while it is
        // being indexed.
        std::vector<ash::SceneObject*> doomed;
        for (int i = 0; i < tools->childCount(); ++i) {
            ash::SceneObject* c = tools->GetChild(i);
            if (!Contains(constToolUIs, c->GetName())) doomed.push_back(c);
        }
        for (ash::SceneObject* c : doomed) ash::Destroy(c);
    }
}

void PanelManager::OnInit() { currentSortingOrder = kBaseSortingOrder; }

// ---- tool panels -----------------------------------------------------------------------------

ash::SceneObject* PanelManager::InstantiateFromBundle(const std::string& bundle, const std::string& asset,
                                                      bool reportFailure) {
    ResourceManager* rm = ResMgr();
    if (!rm) {
        // Callers that have a fallback pass false for `reportFailure`, so a missing bundle stays
        // silent for them.
        if (reportFailure) ReportLoadError(asset + " from " + bundle + " (there is no resource manager)");
        return nullptr;
    }
    auto assets = rm->LoadPrefab(bundle, asset);
    if (!assets || assets->empty()) {
        if (reportFailure) ReportLoadError(asset + " from " + bundle);
        return nullptr;
    }
    std::shared_ptr<ash::TemplateAsset> tmpl = assets->front();
    if (!tmpl) {
        // Reported whatever `reportFailure` says: the bundle did load, only the template in it is
        // missing.
        ash::Log::Warning("PanelManager: the bundle " + bundle + " has no template " + asset);
        return nullptr;
    }
    ash::SceneObject* go = tmpl->Instantiate(ToolUIParent());
    // FindToolUI searches by this name; without it each request would build another instance.
    if (go) go->SetName(asset);
    return go;
}

ash::SceneObject* PanelManager::InstantiateBuiltin(const std::string& path) {
    auto tmpl = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>(path);
    if (!tmpl) {
        ReportLoadError("built-in " + path);
        return nullptr;
    }
    // The instance is returned unnamed and not yet set up; callers name it and then run SetToolsUI
    // or AttachBuiltin.
    return tmpl->Instantiate(ToolUIParent());
}

// Puts a tool panel in its standard state: UI layer, tool root or given parent, neutral transform,
// active and in front of its siblings.
void PanelManager::SetToolsUI(ash::SceneObject* go, ash::SceneObject* parentNode) {
    if (!go) return;
    go->SetLayer(ash::Layers::kUI);
    ash::SceneObject* target = parentNode ? parentNode : ToolUIParent();
    // Re-parents only when the parent differs; the local transform is reset afterwards in either
    // case.
    if (target && go->parent() != target) go->SetParent(target, false);
    ResetLocal(go, true);
    go->SetActive(true);
    go->SetAsLastSibling();
}

// Lighter than SetToolsUI: the layer, sibling place and local position from the template are kept.
// Unlike there, `go` must not be null.
void PanelManager::AttachBuiltin(ash::SceneObject* go) {
    go->SetActive(true);
    ash::SceneObject* target = ToolUIParent();
    if (target && go->parent() != target) go->SetParent(target, false);
    ResetLocal(go, false);
}

ash::SceneObject* PanelManager::GetOrCreateTool(const std::string& uiName, bool* created) {
    // Cleared first, so the flag is false on every path except a successful creation.
    if (created) *created = false;
    if (ash::SceneObject* existing = FindToolUI(uiName)) return existing;
    // A game's bundle wins; the client's own template of the same name stands in without one.
    const std::string builtin = "ConstUI/" + uiName;
    // Checked before the bundle is tried, because it decides whether a bundle failure is an error
    // or just the cue for the fallback.
    const bool hasBuiltin = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>(builtin) != nullptr;
    ash::SceneObject* go = InstantiateFromBundle(uiName + kBundleExt, uiName, !hasBuiltin);
    if (!go && hasBuiltin) {
        go = InstantiateBuiltin(builtin);
        // The bundle route has already set this name; the built-in route has not.
        if (go) go->SetName(uiName);
    }
    if (!go) return nullptr;
    SetToolsUI(go, nullptr);
    if (created) *created = true;
    return go;
}

ash::SceneObject* PanelManager::GetOrCreateBuiltinTool(const std::string& uiName, const std::string& path,
                                                       bool* created) {
    if (created) *created = false;
    if (ash::SceneObject* existing = FindToolUI(uiName)) return existing;
    // Goes straight to the client's own template and never tries a bundle.
    ash::SceneObject* go = InstantiateBuiltin(path);
    if (!go) return nullptr;
    go->SetName(uiName);
    SetToolsUI(go, nullptr);
    if (created) *created = true;
    return go;
}

void PanelManager::CreateToolsUI(const std::string& uiName) { GetOrCreateTool(uiName); }

void PanelManager::ShowWaiting() { ShowWaiting(0); }

void PanelManager::ShowWaiting(float delay) {
    ash::SceneObject* go = GetOrCreateTool("Tools_Waiting");
    if (!go) return;
    Waiting* w = go->GetComponent<Waiting>();
    if (!w) return MissingComponent("Tools_Waiting", "Waiting");
    // Init runs on every call here, not only for a new instance as in ShowReconnect.
    w->Init();
    if (delay != 0)
        w->Show(delay);
    else
        w->Show();
}

void PanelManager::HideWaiting() {
    // Only looks for the panel, so hiding does not create one just to hide it.
    ash::SceneObject* go = FindToolUI("Tools_Waiting");
    if (!go) return;
    if (Waiting* w = go->GetComponent<Waiting>()) w->Hide();
}

void PanelManager::ShowToolTips(const std::string& tips, float time, int32_t type) { ShowToolTips(tips, "", time, type); }

void PanelManager::ShowToolTips(const std::string& tips, const std::string& icon, float time, int32_t type) {
    bool created = false;
    ash::SceneObject* go = GetOrCreateTool("ToolTips", &created);
    if (!go) return;
    ToolTips* t = go->GetComponent<ToolTips>();
    if (!t) return MissingComponent("ToolTips", "ToolTips");
    // An icon decides before `type` does, and the first icon tip on a new panel uses 2.0 whatever
    // `time` says. Without an icon, type 1 goes to Show and every other value to EventShow.
    if (!icon.empty())
        t->Show(tips, icon, created ? 2.0f : time);
    else if (type == 1)
        t->Show(tips, time);
    else
        t->EventShow(tips, time);
}

void PanelManager::ShowQuit() {
    ash::SceneObject* go = GetOrCreateTool("Tools_Quit");
    if (!go) return;
    QuitGame* q = go->GetComponent<QuitGame>();
    if (!q) return MissingComponent("Tools_Quit", "QuitGame");
    q->Init();
    q->Show();
}

void PanelManager::ShowReconnect() {
    bool created = false;
    ash::SceneObject* go = GetOrCreateTool("Tools_Reconnection", &created);
    if (!go) return;
    Reconnection* r = go->GetComponent<Reconnection>();
    if (!r) return MissingComponent("Tools_Reconnection", "Reconnection");
    // Once per instance. HideAllUI destroys tool panels outside constToolUIs, so the next request
    // then creates and initialises a new one.
    if (created) r->Init();
    r->Show();
}

void PanelManager::ShowAnnounces(const std::string& msg, float speed, float y) {
    bool created = false;
    ash::SceneObject* go = GetOrCreateTool("Tools_Announces", &created);
    if (!go) return;
    Announces* a = go->GetComponent<Announces>();
    if (!a) return MissingComponent("Tools_Announces", "Announces");
    // `speed` takes effect only when the panel is created; later calls pass on just the message
    // and `y`.
    if (created) a->Init(speed);
    a->Show(msg, y);
}

void PanelManager::ClearAnnounces() {
    ash::SceneObject* go = FindToolUI("Tools_Announces");
    if (!go) return;
    if (Announces* a = go->GetComponent<Announces>()) a->ClearAnnounces();
}

void PanelManager::ShowSytemSetting() {
    bool created = false;
    ash::SceneObject* go = GetOrCreateTool("Tools_SystemSetting", &created);
    if (!go) return;
    SystemSetting* s = go->GetComponent<SystemSetting>();
    if (!s) return MissingComponent("Tools_SystemSetting", "SystemSetting");
    if (created) s->Init();
    s->Show();
}

// The queued openers: a request is served at once when the tool panel exists; otherwise it waits
// in its queue while the panel is created, and every waiting request is served, in order, once
// the panel is there. A failed load keeps the requests; the next request tries the load again.
template <class Req, class Create, class Serve>
static void ServeQueued(std::vector<Req>& queue, Req req, ash::SceneObject* existing, Create create, Serve serve) {
    if (existing) {
        serve(existing, req);
        return;
    }
    // Queued before the creation is tried, which is what keeps the request after a failed load.
    // Two failed calls leave two entries, and a third that succeeds serves all three in order.
    queue.push_back(std::move(req));
    ash::SceneObject* go = create();
    if (!go) return;
    std::vector<Req> pending;
    // The queue is emptied into a local list before serving, so a callback that makes a new
    // request cannot disturb this loop.
    pending.swap(queue);
    ash::Handle<ash::SceneObject> h(go);
    for (auto& r : pending) {
        // A served request may destroy the panel; serving stops there.
        if (!h) break;
        serve(h.Get(), r);
    }
}

void PanelManager::ShowChengjiu(int32_t chengjiuID, const std::string& icon, const std::string& tex) {
    ServeQueued(
        chengjiuList, ChengjiuItem{chengjiuID, icon, tex}, FindToolUI("Tools_ChengjiuTips"),
        [this]() -> ash::SceneObject* {
            ash::SceneObject* go = GetOrCreateTool("Tools_ChengjiuTips");
            // Creation put the panel in front; this moves it behind the other tool panels.
            if (go) go->SetAsFirstSibling();
            return go;
        },
        [](ash::SceneObject* go, const ChengjiuItem& item) {
            ChengjiuTipHelper* c = go->GetComponent<ChengjiuTipHelper>();
            if (!c) return MissingComponent("Tools_ChengjiuTips", "ChengjiuTipHelper");
            c->Show(item.chengjiuID, item.icon, item.tex);
        });
}

void PanelManager::ShowGuide(const GuideCallback& callBack) {
    ServeQueued(
        guideCallBacks, callBack, FindToolUI("Tools_GuideUI"), [this] { return GetOrCreateTool("Tools_GuideUI"); },
        [](ash::SceneObject* go, GuideCallback& cb) {
            ash::Component* guide = go->GetComponentByName("GuideHelper");
            if (!guide) return MissingComponent("Tools_GuideUI", "GuideHelper");
            // Moved out and cleared before the call, so this entry cannot run twice, even if the
            // callback leads back here.
            GuideCallback call = std::move(cb);
            cb = nullptr;
            if (call) call(guide);
        });
}

// Hands the loading screen to the callback, creating the screen first if needed. Its template is
// built in, so this works before any bundle is available.
void PanelManager::TryCheckLoading(const LoadingCallback& callBack) {
    ServeQueued(
        loadingCallBacks, callBack, FindToolUI("Tools_Loading"),
        [this] { return GetOrCreateBuiltinTool("Tools_Loading", "ConstUI/Tools_Loading", nullptr); },
        [](ash::SceneObject* go, const LoadingCallback& cb) {
            Loading* loading = go->GetComponent<Loading>();
            if (!loading) return MissingComponent("Tools_Loading", "Loading");
            if (cb) cb(loading);
        });
}

void PanelManager::ShowComfirmDowan(int32_t type, int64_t size, const Action& conAction, const Action& cancelAction) {
    if (UpdateGame* dialog = NewUpdateDialog()) dialog->ShowComfirmDowan(type, size, conAction, cancelAction);
}

void PanelManager::ShowUpdate(int64_t size, const Action& conAction, const Action& cancelAction) {
    if (UpdateGame* dialog = NewUpdateDialog()) dialog->Show(size, conAction, cancelAction);
}

void PanelManager::ShowUpdateApk(const std::string& size, const std::string& apkName) {
    if (UpdateGame* dialog = NewUpdateDialog()) dialog->ShowUpdateApk(size, apkName);
}

// Builds a new dialog for each request instead of reusing one, so each keeps its own actions. Init
// has run before the caller gets it; null means the template or its component is missing.
UpdateGame* PanelManager::NewUpdateDialog() {
    ash::SceneObject* go = InstantiateBuiltin("ConstUI/Tools_Update");
    if (!go) return nullptr;
    go->SetName("Tools_Update");
    SetToolsUI(go, nullptr);
    auto* dialog = go->GetComponent<UpdateGame>();
    if (!dialog) {
        MissingComponent("Tools_Update", "UpdateGame");
        return nullptr;
    }
    dialog->Init();
    return dialog;
}

DebugInfo* PanelManager::DebugConsole() {
    ash::SceneObject* go = FindToolUI("Debug");
    // Created on first use. If that fails, ReportLoadError is entered again, where its guard stops
    // the loop between log line and console.
    if (!go) {
        go = InstantiateBuiltin("ConstUI/Debug");
        if (!go) return nullptr;
        go->SetName("Debug");
        AttachBuiltin(go);
    }
    auto* console = go->GetComponent<DebugInfo>();
    if (!console) MissingComponent("Debug", "DebugInfo");
    return console;
}

void PanelManager::ShowDebug(const std::string& str) {
    if (DebugInfo* console = DebugConsole()) console->Log(str);
}

// Creates the panel if needed, whereas GetUniWebView only finds an existing one and may return
// null.
ash::SceneObject* PanelManager::ShowUniWebView() { return GetOrCreateTool("Tools_UniWebView"); }

ash::SceneObject* PanelManager::GetUniWebView() { return FindToolUI("Tools_UniWebView"); }

void PanelManager::PlayStory(const std::string& storyId, const Action& callBack) {
    if (!GetOrCreateTool("Tools_StoryUI")) return;
    PlayStoryItem(nullptr, storyId, callBack);
}

void PanelManager::PlayStoryItem(StoryUIHelper* story, const std::string& /*storyId*/, const Action& /*callBack*/) {
    if (!story) MissingComponent("Tools_StoryUI", "StoryUIHelper");
}

void PanelManager::PlayCartoon(const std::string& cartoon, const std::string& name, const Action& callBack) {
    ash::SceneObject* existing = FindToolUI("Tools_CartoonUI");
    if (existing)
        existing->SetActive(true);
    else if (!GetOrCreateTool("Tools_CartoonUI"))
        return;
    PlayCartoonItem(nullptr, cartoon, name, callBack);
}

void PanelManager::PlayCartoonItem(CartoonUIHelper* player, const std::string& /*cartoon*/, const std::string& /*name*/,
                                   const Action& /*callBack*/) {
    if (!player) MissingComponent("Tools_CartoonUI", "CartoonUIHelper");
}

// ---- loading screen --------------------------------------------------------------------------

void PanelManager::SetLoadingProgress(float value) {
    // Captured by value, as in the calls below, because the request may wait in the queue long
    // after this method has returned.
    TryCheckLoading([value](Loading* l) { l->SetLoadingProgress(value); });
}

void PanelManager::SetLoadingProgress(const std::string& tips, float value) { SetLoadingProgress(tips, value, ""); }

void PanelManager::SetLoadingProgress(const std::string& tips, float value, const std::string& extra) {
    TryCheckLoading([tips, value, extra](Loading* l) { l->SetLoadingProgress(tips, value, extra); });
}

void PanelManager::SetDownLoadingProgress(const std::string& tips, float value, const std::string& extra) {
    TryCheckLoading([tips, value, extra](Loading* l) { l->SetDownLoadingInfo(tips, value, extra); });
}

void PanelManager::SetFont(std::shared_ptr<ash::Font> font) {
    TryCheckLoading([font](Loading* l) { l->SetFont(font); });
}

void PanelManager::EnableLoading(bool show) {
    TryCheckLoading([show](Loading* l) { l->EnableLoading(show); });
}

void PanelManager::SetLoadingBG(const std::string& bgName) {
    TryCheckLoading([bgName](Loading* l) { l->SetLoadingBG(bgName); });
}

void PanelManager::SetLoadingBaseInfo(const std::string& tips, const std::string& mazeName) {
    TryCheckLoading([tips, mazeName](Loading* l) { l->SetLoadingBaseInfo(tips, mazeName); });
}

// ---- start-up flow ---------------------------------------------------------------------------

void PanelManager::RunStartUpFlow() {
    // Any stored value other than exactly "true", a missing one included, leads to the agreement.
    if (Util::GetValue(UerAgreement::kHasEnter) == "true")
        StartShowLogo();
    else
        ShowPermission();
}

void PanelManager::ShowPermission() {
    ash::SceneObject* go = FindToolUI("ApplyPermisson");
    if (!go) {
        go = InstantiateBuiltin("ConstUI/UserAgreement");
        if (!go) return;
        go->SetName("ApplyPermisson");
    }
    AttachBuiltin(go);

    ash::SceneObject* tools = ToolUIParent();
    auto* scaler = tools ? tools->GetComponent<ash::CanvasScaler>() : nullptr;
    // The agreement uses its own scaling on the shared tool root, so the old value is kept for the
    // button handler to put back.
    const float remembered = scaler ? scaler->matchWidthOrHeight : 0.0f;
    if (scaler) {
        // The casts matter: integer division would give 0 for any portrait screen. 0.5625 is
        // 720/1280, so 1080x2400 (0.45) scales by width and 1536x2048 (0.75) by height.
        const float ratio = static_cast<float>(ash::Screen::width()) / static_cast<float>(ash::Screen::height());
        scaler->matchWidthOrHeight = ratio < 0.5625f ? 0.0f : 1.0f;
    }

    auto* agreement = go->GetComponent<UerAgreement>();
    if (!agreement) {
        MissingComponent("ApplyPermisson", "UerAgreement");
        return;
    }
    // The button may be pressed much later, so the handler holds handles and skips whatever no
    // longer exists.
    ash::Handle<PanelManager> self(this);
    ash::Handle<ash::CanvasScaler> scalerHandle(scaler);
    ash::Handle<UerAgreement> agreementHandle(agreement);
    agreement->SetAgreementBtnEvent([self, scalerHandle, agreementHandle, remembered] {
        if (ash::CanvasScaler* s = scalerHandle.Get()) s->matchWidthOrHeight = remembered;
        if (UerAgreement* a = agreementHandle.Get()) a->SetActiveGameObject(false);
        if (PanelManager* p = self.Get()) p->StartShowLogo();
    });
}

void PanelManager::StartShowLogo() {
    // The hooks are optional and run in this order before the logo appears; an empty one is
    // skipped.
    if (StartChannelSdk) StartChannelSdk();
    if (OpenAnalytics) OpenAnalytics();
    // Warns both when the hook is not installed and when it reports failure; the start goes on in
    // either case.
    if (!InitGameManager || !InitGameManager())
        ash::Log::Warning("PanelManager: there is no game manager to initialise");
    ShowLogo();
    // Sets the final scaling of the tool root and the common mask by the same rule CreatePanel
    // uses for panels.
    const float match = Fat() ? 1.0f : 0.0f;
    for (ash::SceneObject* root : {ToolUIParent(), CommonMask()})
        if (auto* scaler = root ? root->GetComponent<ash::CanvasScaler>() : nullptr) scaler->matchWidthOrHeight = match;
}

void PanelManager::ShowLogo() {
    // An existing logo means its animation was already set up, so a second call does nothing.
    if (FindToolUI("Logo")) return;
    ash::SceneObject* go = InstantiateBuiltin("ConstUI/Logo");
    LogoHelper* logo = go ? go->GetComponent<LogoHelper>() : nullptr;
    if (go) {
        go->SetName("Logo");
        AttachBuiltin(go);
    }
    if (!logo) {
        // The boot flow waits for the logo; without one it would wait for ever.
        if (go) MissingComponent("Logo", "LogoHelper");
        ash::Log::Warning("PanelManager: no logo to show; the start goes on without it");
        mHasShowLogo = true;
        return;
    }
    logo->Init();
    ash::Handle<PanelManager> self(this);
    logo->StartLogoAnimation([self] {
        // Set only when the animation reports back, and only if this manager still exists by then.
        if (PanelManager* p = self.Get()) p->mHasShowLogo = true;
    });
}

// ---- motion blur -----------------------------------------------------------------------------

void PanelManager::SetMotionBlurEffects(float begin, float targetValue, float time) {
    // Returns at once; the fade runs as a task over the following frames.
    StartTask(MotionBlurTask(begin, targetValue, time));
}

ash::Task PanelManager::MotionBlurTask(float begin, float targetValue, float time) {
    ash::Camera* cam = UICamera();
    // The effect must already sit on the UI camera. It is not added here, and without it the
    // request has no effect.
    MotionBlurEffects* fx = cam ? cam->sceneObject()->GetComponent<MotionBlurEffects>() : nullptr;
    if (!fx) co_return;
    // The task sleeps between frames and the component may go away meanwhile, so it is fetched
    // from the handle again after each wait.
    ash::Handle<MotionBlurEffects> effect(fx);
    fx->SetEnabled(true);
    float elapsed = 0;
    // A `time` of zero or less skips the loop, so the division below never sees it and the task
    // goes straight to the end state.
    while (elapsed < time) {
        MotionBlurEffects* e = effect.Get();
        if (!e) co_return;
        // Linear from `begin` to `targetValue`: from 0 to 1 over 0.5 seconds, the value after 0.2
        // seconds is 0.4.
        e->Intensity = begin + (targetValue - begin) * (elapsed / time);
        co_await ash::NextFrame();
        // Added after the wait, so the first frame uses exactly `begin`.
        elapsed += ash::Time::deltaTime();
    }
    if (MotionBlurEffects* e = effect.Get()) {
        // The loop ends before the fraction reaches 1, so the exact target is set here. The effect
        // is then switched off whatever the target is, and Intensity keeps that value until the
        // next run.
        e->Intensity = targetValue;
        e->SetEnabled(false);
    }
}

}  // namespace Ashframe
