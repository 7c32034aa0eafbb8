#pragma once
// The script host: the Lua runtime, script bundles and the per-frame script calls.

#include "app/manager.h"

namespace Ashframe {

/// The script host: the Lua runtime, script bundles and the per-frame script calls. Registered as "LuaManager" by the start-up command.
class LuaManager : public Manager {
    ASH_COMPONENT(LuaManager)
public:
    /// Full script garbage collection (no effect until the runtime is started).
    virtual void LuaGC() {}
};

}  // namespace Ashframe
