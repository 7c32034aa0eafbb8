/*
 * Builds the script folder paths from ash::Paths on first use and hands out references to the
 * stored strings.
 */
#include "base/lua_const.h"

#include "engine/device/paths.h"

namespace Ashframe {
namespace {

struct Dirs {
    std::string luaDir;
    std::string osDir;
    std::string luaResDir;
    std::string zbsDir;
};

const Dirs& dirs() {
    // A function-local static is initialised once, even with several threads calling, so later
    // changes to ash::Paths do not show here.
    static const Dirs d = [] {
        Dirs v;
        v.luaDir = ash::Paths::dataPath + "/Ashframe/Lua";
        v.osDir = "Android";
        v.luaResDir = ash::Paths::persistentDataPath + "/" + v.osDir + "/Lua";
        v.zbsDir = v.luaResDir + "/mobdebug/";
        return v;
    }();
    return d;
}

}  // namespace

const std::string& LuaConst::luaDir() { return dirs().luaDir; }
const std::string& LuaConst::osDir() { return dirs().osDir; }
const std::string& LuaConst::luaResDir() { return dirs().luaResDir; }
const std::string& LuaConst::zbsDir() { return dirs().zbsDir; }

}  // namespace Ashframe
