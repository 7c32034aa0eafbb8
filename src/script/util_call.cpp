#include "script/util_call.h"

#include "app/facade.h"
#include "app/manager_name.h"
#include "script/lua_manager.h"

namespace Ashframe {

Util::ScriptResults Util::CallMethodArgs(std::string_view module, std::string_view func,
                                         const std::vector<ash::bind::DynamicArg>& args) {
    LuaManager* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    if (!host) return std::nullopt;
    std::string name;
    name.reserve(module.size() + 1 + func.size());
    name.append(module).append(".").append(func);
    return host->CallFunction(name, args);
}

}  // namespace Ashframe
