/*
 * Hooks the script state into the world's update phases, so that scripts run once per phase while
 * the component is enabled. The hooks capture this component, so OnDisable has to remove them.
 */
#include "script/lua_looper.h"

#include <lua.hpp>

#include "engine/core/time.h"
#include "engine/core/world.h"
#include "script/lua_runtime.h"

namespace Ashframe {

void LuaLooper::OnEnable() {
    ash::World* w = ash::World::Current();
    // A nonzero first id means the hooks are already in place; adding them twice would run each
    // script event twice.
    if (!w || hooks_[0]) return;
    hooks_[0] = w->AddPhaseHook(ash::Phase::Update, [this] { RunUpdate(); });
    hooks_[1] = w->AddPhaseHook(ash::Phase::LateUpdate, [this] { RunLateUpdate(); });
    hooks_[2] = w->AddPhaseHook(ash::Phase::FixedUpdate, [this] { RunFixedUpdate(); });
}

void LuaLooper::OnDisable() {
    if (ash::World* w = ash::World::Current())
        for (uint64_t& id : hooks_)
            if (id) w->RemovePhaseHook(id);
    for (uint64_t& id : hooks_) id = 0;
}

void LuaLooper::RunUpdate() {
    if (!L_) return;
    const double args[2] = {ash::Time::deltaTime(), ash::Time::unscaledDeltaTime()};
    lua_runtime::CallIfDefined(L_, "Update", args, 2);
    // The state is checked again because Update may have closed the host, whose Close calls
    // Detach.
    if (L_) lua_runtime::TickCoroutines(L_, static_cast<double>(ash::Time::frameCount()), args[0]);
}

void LuaLooper::RunLateUpdate() {
    if (L_) lua_runtime::CallIfDefined(L_, "LateUpdate", nullptr, 0);
}

void LuaLooper::RunFixedUpdate() {
    if (!L_) return;
    const double args[1] = {ash::Time::fixedDeltaTime()};
    lua_runtime::CallIfDefined(L_, "FixedUpdate", args, 1);
}

}  // namespace Ashframe
