// Script binding of the SDK bridge (Ashframe.SDKManager, also the global SDKManager) and of the
// channel's Util entries.
//
//   local sdk = LuaHelper.GetSDKManager()
//   sdk:QuickLogin()              -- the result reaches LoginCtrl.SetUserIdToken
//   Util.EnterGameLog({gameRoleID = "7", gameRoleLevel = "3", gameRoleName = "Ash", roleCreateTime = "0"})
//   Util.JoinQQGroup(key, uid, function(ok) end)

#include <lua.hpp>

#include <string>
#include <vector>

#include "base/facade.h"
#include "base/manager_name.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "platform/channel_bridge.h"
#include "platform/sdk_manager.h"
#include "script/bind/bind.h"

namespace {

using Ashframe::BoxedValue;
using Ashframe::ChannelRoleInfo;
using Ashframe::RoleReport;
using Ashframe::SDKManager;

// The text of the string (or number) field `key` of the table `t`; "" for anything else.
std::string FieldText(const ash::bind::LuaRef& t, const char* key) {
    lua_State* L = t.StateOf();
    if (!L || t.Type() != LUA_TTABLE) return {};
    // The height is kept so that the closing lua_settop drops the pushed table and the fetched
    // value together, on each path.
    int top = lua_gettop(L);
    t.Push(L);
    lua_getfield(L, -1, key);
    std::string out;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t len = 0;
        // lua_tolstring turns a number into a string in place, but only in the stack copy, so the
        // script's table keeps its number: an integer 7 reads as "7". The length is taken so that
        // embedded zero bytes survive, and the text is copied before the stack is reset because
        // the pointer holds only while the value is there.
        const char* s = lua_tolstring(L, -1, &len);
        out.assign(s, len);
    }
    lua_settop(L, top);
    return out;
}

// Builds the role from the four script fields and passes it to the current channel. A missing
// field, or an argument that is no table, does not stop the report; it arrives as "".
void ReportRole(RoleReport kind, const ash::bind::LuaRef& roleInfo) {
    ChannelRoleInfo role;
    role.gameRoleID = FieldText(roleInfo, "gameRoleID");
    role.gameRoleLevel = FieldText(roleInfo, "gameRoleLevel");
    role.gameRoleName = FieldText(roleInfo, "gameRoleName");
    role.roleCreateTime = FieldText(roleInfo, "roleCreateTime");
    Ashframe::ChannelBridge::Current().ReportRole(kind, role);
}

// Converts by the type each value holds and keeps the order. Numbers end up as int, with the
// fraction cut toward zero: 3.9 becomes 3 and -3.9 becomes -3. They have to fit an int.
std::vector<ash::ActivityArg> ActivityArgs(const std::vector<BoxedValue>& values) {
    std::vector<ash::ActivityArg> out;
    for (const BoxedValue& v : values) {
        if (const bool* b = std::get_if<bool>(&v)) out.emplace_back(*b);
        else if (const int64_t* i = std::get_if<int64_t>(&v)) out.emplace_back(static_cast<int>(*i));
        else if (const double* d = std::get_if<double>(&v)) out.emplace_back(static_cast<int>(*d));
        else if (const std::string* s = std::get_if<std::string>(&v)) out.emplace_back(*s);
    }
    return out;
}

}  // namespace

ASH_BIND_MODULE(SDKManager) {
    using Ashframe::EventHandle;
    reg.Class<EventHandle, ash::Behaviour>("Ashframe.EventHandle");
    reg.Class<SDKManager, Ashframe::Manager>("Ashframe.SDKManager")
        .Property("mSDKType", [](const SDKManager& s) { return s.GetSDKType(); })
        .Method("GetSDKType", &SDKManager::GetSDKType)
        .Method("StartSDK", &SDKManager::StartSDK)
        .Method("QuickLogin", &SDKManager::QuickLogin)
        .Method("QuickLogout", &SDKManager::QuickLogout)
        .Method("ShowExit", &SDKManager::ShowExit)
        .Method("CallAndoridFunction", [](SDKManager& s, const std::string& m) { s.CallAndoridFunction(m); })
        .Method("CallAndoridFunction", [](SDKManager& s, const std::string& m, std::optional<std::vector<BoxedValue>> args) {
            // An omitted list becomes an empty vector, so this form ends in the overload that
            // takes arguments even when the script gave none.
            s.CallAndoridFunction(m, args ? ActivityArgs(*args) : std::vector<ash::ActivityArg>{});
        })
        .Method("JoinQQGroup", &SDKManager::JoinQQGroup)
        .Method("IsCalledFromAndroid", &SDKManager::IsCalledFromAndroid)
        .Method("callFromIOS", &SDKManager::callFromIOS)
        .Method("AGREEMENT_SURE", &SDKManager::AGREEMENT_SURE)
        .Method("AGREEMENT_DECLINE", &SDKManager::AGREEMENT_DECLINE)
        .Method("StartTapSDK", &SDKManager::StartTapSDK)
        .Method("OpenTapMoment", &SDKManager::OpenTapMoment);

    // Util's channel entries.
    using Ashframe::Util;
    // The web-view binding opens the class under this same name for its own entries, so Util's
    // script surface is spread over both modules.
    reg.Class<Util>("Ashframe.Util")
        .Static("CreateRoleLog", [](ash::bind::LuaRef info) { ReportRole(RoleReport::CreateRole, info); })
        .Static("EnterGameLog", [](ash::bind::LuaRef info) { ReportRole(RoleReport::EnterGame, info); })
        .Static("UpdateRoleInfoLog", [](ash::bind::LuaRef info) { ReportRole(RoleReport::UpdateRole, info); })
        .Static("JoinQQGroup", [](const std::string& key, const std::string& uid, ash::bind::LuaFunction callback) {
            // An empty key is refused before the manager is looked up. The callback is not run in
            // this case, so the script learns of it from the returned false alone.
            if (key.empty()) {
                Util::Log("key 不能为空");
                return false;
            }
            SDKManager* sdk = Ashframe::AppFacade::Instance().GetManager<SDKManager>(Ashframe::ManagerName::SDK);
            // A missing manager counts as a failed join. The callback gets the same value as the
            // caller and runs first, before this function returns.
            bool ok = sdk && sdk->JoinQQGroup({key, uid});
            callback.Call(ok);
            return ok;
        });
}
