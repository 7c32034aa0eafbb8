// Script binding of LuaHelper, the scripts' accessors for managers and shared components.
//
//   local panels = LuaHelper.GetPanelManager()
//   local ByteBuffer = LuaHelper.GetType("Ashframe.ByteBuffer")

#include <lua.hpp>

#include "app/custom_scene_manager.h"
#include "models/model3d.h"
#include "panels/bubble_tips_helper.h"
#include "platform/sdk_manager.h"
#include "platform/thinking_analytics_helper.h"
#include "resources/resource_manager.h"
#include "script/bind/bind.h"
#include "app/lua_helper.h"
#include "script/network_manager.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"

namespace {

// LuaHelper.GetType(name): the class table of a client class registered under that name
// ("Ashframe.ByteBuffer", or the bare name of a global class), or nil. Engine types are not
// client classes.
int GetTypeRaw(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    std::string_view name(s, len);
    for (const ash::bind::ClassInfo& c : ash::bind::State::Get(L).Classes()) {
        if (!c.registered || c.ns == "CaskEngine" || c.tableRef == LUA_NOREF) continue;
        if (c.FullName() == name || (c.global && c.name == name)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, c.tableRef);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

}  // namespace

ASH_BIND_MODULE(LuaHelper) {
    using Ashframe::LuaHelper;
    reg.Class<LuaHelper>("LuaHelper")
        .Raw("GetType", &GetTypeRaw)
        .Static("GetPanelManager", &LuaHelper::GetPanelManager)
        .Static("GetSDKManager", &LuaHelper::GetSDKManager)
        .Static("GetResManager", &LuaHelper::GetResManager)
        .Static("GetNetManager", &LuaHelper::GetNetManager)
        .Static("GetSoundManager", &LuaHelper::GetSoundManager)
        .Static("GetSceneMager", &LuaHelper::GetSceneMager)
        .Static("GetThinkingAnalyticsHelper", [] { return Ashframe::ThinkingAnalyticsHelper::Instance; })
        // 3D model display
        .Static("GetModel3DManager", [] { return Model3DManager::Instance(); })
        .Static("OnCallLuaFunc", [](std::vector<uint8_t> data, ash::bind::LuaFunction func) {
            LuaHelper::OnCallLuaFunc(data, [&](const std::vector<uint8_t>& d) { func.Call(d); });
        })
        .Static("OnJsonCallFunc", [](std::string data, ash::bind::LuaFunction func) {
            LuaHelper::OnJsonCallFunc(data, [&](const std::string& d) { func.Call(d); });
        })
        .Static("ClearCitySelected", &LuaHelper::ClearCitySelected)
        .Static("CopyBuffer", &LuaHelper::CopyBuffer)
        .Static("GetBubbleTips", [] { return BubbleTipsHelper::Instance(); })
        // The guide's component reaches the callback once its tool panel exists.
        .Static("GetGuideHelper", [](ash::bind::LuaFunction callBack) {
            Ashframe::PanelManager* panels = Ashframe::PanelManager::Current();
            if (!panels) return;
            panels->ShowGuide([callBack](ash::Component* guide) { callBack.Call(guide); });
        });
}
