#pragma once
// The per-frame looper: raises the scripts' per-frame events and resumes waiting coroutines.

#include <cstdint>

#include "engine/core/component.h"

struct lua_State;

namespace Ashframe {

/// Calls the scripts' global Update(deltaTime, unscaledDeltaTime) after the components' Update,
/// then resumes the coroutines whose wait is over; LateUpdate() after the components'
/// LateUpdate; FixedUpdate(fixedDeltaTime) after each fixed step. A function the scripts do not
/// define is skipped silently; an error in one is logged with its traceback and the frame goes
/// on. Lives on "GameManager"; the script host creates it and destroys it on Close.
class LuaLooper : public ash::Behaviour {
    ASH_COMPONENT(LuaLooper)
public:
    /// The state whose scripts are driven (set by the host before the first frame).
    void SetState(lua_State* L) { L_ = L; }
    /// Forgets the state (the host is closing it).
    void Detach() { L_ = nullptr; }

    void OnEnable() override;
    void OnDisable() override;

    /// One frame's script work, as the phase hooks run it (public for benchmarks).
    void RunUpdate();
    void RunLateUpdate();
    void RunFixedUpdate();

private:
    lua_State* L_ = nullptr;
    uint64_t hooks_[3] = {};
};

}  // namespace Ashframe
