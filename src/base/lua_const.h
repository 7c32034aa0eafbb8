#pragma once
// Script search-path settings.

#include <string>

namespace Ashframe {

/// Script folder locations, computed from ash::Paths once, on first use (so ash::Paths must be
/// set before). Thread-safe to read after that.
struct LuaConst {
    /// Engine data path + "/Ashframe/Lua" (editor script folder).
    static const std::string& luaDir();
    /// "Android".
    static const std::string& osDir();
    /// Persistent-data path + "/" + osDir + "/Lua".
    static const std::string& luaResDir();
    /// luaResDir + "/mobdebug/".
    static const std::string& zbsDir();

    static inline bool openLuaSocket = true;
    static inline bool openLuaDebugger = false;
};

}  // namespace Ashframe
