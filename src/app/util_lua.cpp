// Script binding of the utility class: Ashframe.Util, also the global Util.
//
// Operations taking a component type take its registered type name:
//   Util.Get(panel, "Bg/Icon", "Image") ; Util.GetOrAddComponent(go, "LuaBehaviour")
// Util.CallMethod(module, func, ...) calls a script function by name and returns its results as
// an array (table), or nil when nothing was called.

#include <lua.hpp>

#include "base/facade.h"
#include "base/manager_name.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/component_registry.h"
#include "script/bind/bind.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"
#include "script/util_call.h"

namespace {

using Ashframe::BoxedValue;
using Ashframe::Util;
using ash::Component;
using ash::SceneObject;
using ash::bind::LuaRef;

// Picks the BoxedValue alternative from the Lua type, so that Int, Long and Float share one
// conversion. A table, function or userdata throws TypeError here, before Util sees the value; nil
// is accepted and becomes monostate, which leaves its meaning to Util.
BoxedValue ToBoxed(const LuaRef& v) {
    switch (v.Type()) {
        case LUA_TNIL: return std::monostate{};
        case LUA_TBOOLEAN: return v.As<bool>();
        // Whole numbers take this path too: a script's 3 is handed on as the double 3.0.
        case LUA_TNUMBER: return v.As<double>();
        case LUA_TSTRING: return v.As<std::string>();
        default: throw ash::bind::TypeError("nil, boolean, number or string expected");
    }
}

// Shared by Add (replace true) and GetOrAddComponent (replace false). With replace set, components
// of that type on the object are destroyed before a new one is created; without it, an existing
// one is returned and nothing is created. A null object returns nullptr before the type is looked
// up, so even an unknown type name raises nothing then.
Component* AddByName(SceneObject* obj, std::string_view type, bool replace) {
    if (!obj) return nullptr;
    const ash::ComponentType* t = ash::ComponentRegistry::Instance().Find(type);
    // Raised as an error so that a misspelt type name cannot be mistaken for a null object, which
    // gives nullptr. The check precedes the replace step, so a bad name destroys nothing.
    if (!t) throw ash::bind::Error("no component type named '" + std::string(type) + "'");
    if (replace) {
        // The type is looked up afresh on each pass, since one object may carry several. With two
        // of them, two passes destroy both and the third lookup returns null, which ends the loop.
        while (Component* existing = obj->GetComponentByName(type)) {
            // If the lookup yields a component whose destruction is already under way, the loop
            // must stop, or it could meet the same one again without end.
            if (existing->isDestroying()) break;
            ash::DestroyImmediate(existing);
        }
    } else if (Component* c = obj->GetComponentByName(type)) {
        // Returned as it stands, possibly disabled; the caller decides whether to enable it.
        return c;
    }
    return t->create(*obj);
}

// A dynamic_cast of null gives null, so a null component is ignored here, as is one that is not a
// Behaviour. Callers can therefore pass on the result of AddByName unchecked.
void Enable(Component* c) {
    if (auto* b = dynamic_cast<ash::Behaviour*>(c)) b->SetEnabled(true);
}

// Util.CallMethod(module, func, ...): ( ... -- results table | nil ).
int CallMethodRaw(lua_State* L) {
    size_t ml = 0, fl = 0;
    // Both names are checked before any std::string is built, because luaL_checklstring leaves
    // through a Lua error when the argument is neither a string nor a number, and with a Lua built
    // as C that jump skips destructors. The lengths are kept so that names with embedded zeros are
    // not cut short.
    const char* module = luaL_checklstring(L, 1, &ml);
    const char* func = luaL_checklstring(L, 2, &fl);
    auto* host = Ashframe::AppFacade::Instance().GetManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
    // Like the native form: nothing is called without a started script host. The call itself
    // runs in the calling state.
    if (!host || host->state() == nullptr) {
        // One nil is pushed and counted by the return value, so the script receives an actual nil
        // rather than no value.
        lua_pushnil(L);
        return 1;
    }
    // The two names are joined with a dot: "Network" and "doReloginByBtn" become
    // "Network.doReloginByBtn". They occupy stack slots 1 and 2, so the arguments meant for the
    // script function begin at slot 3, the index passed here. The returned int goes straight to
    // Lua as this function's result count.
    return Ashframe::lua_runtime::CallByNamePushResults(L, std::string(module, ml) + "." + std::string(func, fl), 3);
}

}  // namespace

// A name may be registered several times with different parameter lists, as Random is for integers
// and for floats. Lambdas stand in where one C++ overload must be chosen, a default argument left
// out or a script value adapted; a bare function pointer serves for the rest.
ASH_BIND_MODULE(Util) {
    using ash::bind::Access;
    reg.Class<Util>("Ashframe.Util")
        // conversions and numbers
        .Static("Int", [](LuaRef v) { return Util::Int(ToBoxed(v)); })
        .Static("Long", [](LuaRef v) { return Util::Long(ToBoxed(v)); })
        .Static("Float", [](LuaRef v) { return Util::Float(ToBoxed(v)); })
        .Static("Random", [](int32_t a, int32_t b) { return Util::Random(a, b); })
        .Static("Random", [](float a, float b) { return Util::Random(a, b); })
        .Static("InitState", &Util::InitState)
        .Static("Uid", &Util::Uid)
        .Static("GetTime", &Util::GetTime)
        .Static("maxGongYueShu", &Util::maxGongYueShu)
        // hashing
        .Static("md5", &Util::md5)
        .Static("Md5", &Util::Md5)
        .Static("md5file", &Util::md5file)
        // files and locations
        .Static("GetFileText", &Util::GetFileText)
        .StaticProperty("DataPath", &Util::DataPath)
        .Static("AppContentPath", &Util::AppContentPath)
        .Static("GetRelativePath", &Util::GetRelativePath)
        .Static("UserInfoFolder", &Util::UserInfoFolder)
        .Static("SaveUserInfo", [](std::string_view json, const std::string& name) { Util::SaveUserInfo(json, name); })
        .Static("DeCodeUserInfo", &Util::DeCodeUserInfo)
        .Static("CheckRuntimeFile", &Util::CheckRuntimeFile)
        .Static("CheckEnvironment", &Util::CheckEnvironment)
        // strings and web
        .Static("GetStringSplit", [](std::string_view text, int32_t len) { return Util::GetStringSplit(text, len); })
        .Static("GetStringSplit", [](std::string_view text, int32_t len, ash::bind::LuaFunction callback) {
            // The callback is captured by reference and so lives only until this binding returns.
            // If GetStringSplit ever kept the function to call later, the capture would have to be
            // by value.
            Util::GetStringSplit(text, len, [&](const std::vector<std::string>& parts) { callback.Call(parts); });
        })
        .Static("UrlEncodeString", &Util::UrlEncodeString)
        // device, platform and flags
        .Static("GetPlatform", &Util::GetPlatform)
        .Static("UseViewShadow", &Util::UseViewShadow)
        .Static("SeTCanOperate", &Util::SeTCanOperate)
        .StaticField("CanOperate", &Util::CanOperate)
        .StaticField("luaPaths", &Util::luaPaths)
        .StaticProperty("NetAvailable", &Util::NetAvailable)
        .StaticProperty("IsWifi", &Util::IsWifi)
        .Static("GetDeviceUniqueIdentifier", &Util::GetDeviceUniqueIdentifier)
        .Static("GetScreenSize", &Util::GetScreenSize)
        .Static("GetMainScene", &Util::GetMainScene)
        .Static("GetPermission", &Util::GetPermission)
        .Static("HasGetPermission", &Util::HasGetPermission)
        .Static("TryReStartApp", &Util::TryReStartApp)
        .Static("QuitGame", &Util::QuitGame)
        // forwards to the tool panels and the game manager
        .Static("ShowWaiting", [] { Util::ShowWaiting(); })
        .Static("ShowWaiting", [](float delay) { Util::ShowWaiting(delay); })
        .Static("HideWaiting", &Util::HideWaiting)
        .Static("ShowTips", [](const std::string& t) { Util::ShowTips(t); })
        .Static("ShowTips", [](const std::string& t, float time) { Util::ShowTips(t, time); })
        .Static("ShowTipsWithIcon", [](const std::string& t, const std::string& i) { Util::ShowTipsWithIcon(t, i); })
        .Static("ShowTipsWithIcon", [](const std::string& t, const std::string& i, float time) { Util::ShowTipsWithIcon(t, i, time); })
        .Static("ShowEventTips", [](const std::string& t) { Util::ShowEventTips(t); })
        .Static("ShowEventTips", [](const std::string& t, float time) { Util::ShowEventTips(t, time); })
        .Static("ShowChengjiuTips", &Util::ShowChengjiuTips)
        .Static("ClearAnnounces", &Util::ClearAnnounces)
        .Static("ShowAnnounces", &Util::ShowAnnounces)
        .Static("ShowReconnection", &Util::ShowReconnection)
        .Static("ShowSystemSetting", &Util::ShowSystemSetting)
        .Static("PlayStory", [](const std::string& id, ash::bind::LuaFunction cb) {
            // Here cb is captured by value, so the stored function holds its own copy and can
            // still be called after this binding has returned, when the story ends.
            Util::PlayStory(id, [cb] { cb.Call(); });
        })
        .Static("PlayCartoon", [](const std::string& id, const std::string& anim, ash::bind::LuaFunction cb) {
            // By value for the same reason as in PlayStory: the call may come after this scope is
            // gone.
            Util::PlayCartoon(id, anim, [cb] { cb.Call(); });
        })
        .Static("UpdateApk", &Util::UpdateApk)
        .Static("CheckUpdate", &Util::CheckUpdate)
        .Static("Generate3DManger", [](const std::string& n, bool d) { return Util::Generate3DManger(n, d); })
        .Static("GenerateSimulateMapHelper", [](const std::string& n, bool d) { return Util::GenerateSimulateMapHelper(n, d); })
        // scene objects
        .Static("Child", [](SceneObject* o, std::string_view path) { return Util::Child(o, path); })
        .Static("Child", [](Component* c, std::string_view path) { return Util::Child(c, path); })
        .Static("Peer", [](SceneObject* o, std::string_view path) { return Util::Peer(o, path); })
        .Static("Peer", [](Component* c, std::string_view path) { return Util::Peer(c, path); })
        .Static("ClearChild", [](SceneObject* o) { Util::ClearChild(o); })
        .Static("ClearChild", [](Component* c) { Util::ClearChild(c); })
        .Static("walk", [](SceneObject* o, ash::bind::LuaFunction action) {
            // The reference capture relies on the walk calling the action before it returns, once
            // for each object it visits.
            Util::walk(o, [&](SceneObject* s) { action.Call(s); });
        })
        .Static("Get", [](SceneObject* o, std::string_view path, std::string_view type) -> Component* {
            // An empty path means the object itself; any other path is resolved by Util::Child.
            // For "Bg/Icon" and "Image", the child at that path is found first and its Image is
            // then looked up. A null object also goes to Util::Child, whatever the path, so the
            // handling of null stays there.
            SceneObject* t = o && path.empty() ? o : Util::Child(o, path);
            // A missing child gives null. Unlike AddByName, this does not check the type name
            // against the registry, so it raises no error of its own for an unknown one.
            return t ? t->GetComponentByName(type) : nullptr;
        })
        .Static("Get", [](Component* c, std::string_view path, std::string_view type) -> Component* {
            // With an empty path the search runs on the component's owner, so a script can reach a
            // sibling component from any component it holds.
            SceneObject* t = c && path.empty() ? c->sceneObject() : Util::Child(c, path);
            return t ? t->GetComponentByName(type) : nullptr;
        })
        .Static("Add", [](SceneObject* o, std::string_view type) { return AddByName(o, type, true); })
        .Static("Add", [](Component* c, std::string_view type) { return AddByName(c ? c->sceneObject() : nullptr, type, true); })
        .Static("GetOrAddComponent", [](SceneObject* o, std::string_view type) {
            Component* c = AddByName(o, type, false);
            // This overload has no flag and enables the component in either case, so an existing
            // but disabled one comes back switched on.
            Enable(c);
            return c;
        })
        .Static("GetOrAddComponent", [](Component* comp, std::string_view type, bool enable) {
            Component* c = AddByName(comp ? comp->sceneObject() : nullptr, type, false);
            // False means "leave as it is", not "disable": an existing component keeps its current
            // state.
            if (enable) Enable(c);
            return c;
        })
        // preferences
        .Static("GetValue", &Util::GetValue)
        .Static("SetValue", &Util::SetValue)
        .Static("GetValueFloat", &Util::GetValueFloat)
        .Static("SetValueFloat", &Util::SetValueFloat)
        .Static("ClearMemory", &Util::ClearMemory)
        // logging
        // logging: the debug console (while it is on) and the client's log
        .Static("Log", [](const std::string& s) {
            Util::Log(s);
            ash::Log::Info(s);
        })
        .Static("LogWarning", [](const std::string& s) {
            Util::LogWarning(s);
            ash::Log::Warning(s);
        })
        .Static("LogError", [](const std::string& s) {
            Util::LogError(s);
            ash::Log::Error(s);
        })
        // script timers
        .Static("AddTimer", [](const std::string& key, std::function<void()> callBack) { Util::AddTimer(key, std::move(callBack)); })
        .Static("RemoveTimer", &Util::RemoveTimer)
        // calls into scripts
        .Raw("CallMethod", &CallMethodRaw)
        .Static("QuitGame", [] { Util::CallMethod("Network", "doReloginByBtn"); })
        // no effect
        .Static("ForceQuitGame", &Util::ForceQuitGame)
        .Static("TryPreloadSprite", &Util::TryPreloadSprite)
        .Static("TryPreLoadSpritePrefab", &Util::TryPreLoadSpritePrefab)
        .Static("TDAccountId", &Util::TDAccountId)
        .Static("TDAccountName", &Util::TDAccountName)
        .Static("TDSetLevel", &Util::TDSetLevel)
        .Static("TDGameServer", &Util::TDGameServer);
}
