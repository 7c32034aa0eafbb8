/*
 * Turns inotify events into script reloads. Watch opens the descriptor and registers the folder
 * tree; Poll drains the events into pending_, then hands each file to Reload and tells the scripts
 * through Main.OnReload. dirs_ maps a watch descriptor back to its folder, since an event carries
 * just the name inside it. Paths in pending_ start with root_ and a slash, which Poll cuts off to
 * get the module name.
 */
#include "app/dev_reload.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"

namespace Ashframe {
namespace fs = std::filesystem;

DevReload::~DevReload() {
    if (fd_ >= 0) ::close(fd_);
}

bool DevReload::Watch(const std::string& luaDir, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(luaDir, ec)) {
        *error = luaDir + " is not a folder";
        return false;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        *error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    root_ = fs::absolute(luaDir, ec).lexically_normal().string();
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    AddWatches(root_, false);
    ash::Log::Info("ashclient: --dev: watching " + root_ + " for changed scripts");
    return true;
}

// Recurses into subfolders because an inotify watch covers a single folder, not what lies below
// it. Names starting with a dot are skipped, as in Poll.
void DevReload::AddWatches(const std::string& dir, bool fresh) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    if (wd >= 0) dirs_[wd] = dir;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.front() == '.') continue;
        if (it->is_directory(ec)) {
            AddWatches(it->path().string(), fresh);
        } else if (fresh && name.ends_with(".lua")) {
            // Written before its new folder was watched.
            if (std::find(pending_.begin(), pending_.end(), it->path().string()) == pending_.end())
                pending_.push_back(it->path().string());
        }
    }
}

std::string DevReload::ModuleOf(const std::string& relativePath) {
    if (relativePath.size() <= 4 || !relativePath.ends_with(".lua")) return {};
    std::string m = relativePath.substr(0, relativePath.size() - 4);
    // A dot left in the path would make names ambiguous: "a.b.lua" would become "a.b", the same
    // module as "a/b.lua", so it gives "".
    if (m.find("..") != std::string::npos || m.find('.') != std::string::npos) return {};
    std::replace(m.begin(), m.end(), '/', '.');
    return m;
}

bool DevReload::Reload(LuaManager& host, const std::string& file, const std::string& module) {
    lua_State* L = host.state();
    if (!L) return false;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not the text stream: inserting an empty file sets the fail bit on
    // the output side, yet an empty script is valid.
    if (!in) {
        ash::Log::Error("--dev: cannot read " + file);
        return false;
    }
    const std::string source = text.str();
    const int top = lua_gettop(L);
    // The "@" prefix makes Lua treat the chunk name as a file name in its messages. Nothing has
    // run yet, so a syntax error leaves the loaded module untouched.
    if (luaL_loadbuffer(L, source.data(), source.size(), ("@" + file).c_str()) != 0) {
        ash::Log::Error(std::string("--dev: ") + lua_tostring(L, -1) + "; the old " + module + " stays");
        lua_settop(L, top);
        return false;
    }
    lua_pushlstring(L, module.data(), module.size());  // what require passes a chunk
    std::string error;
    if (!lua_runtime::ProtectedCall(L, 1, 1, &error)) {
        if (!error.empty()) ash::Log::Error("--dev: reloading " + module + ": " + error);
        lua_settop(L, top);
        return false;
    }
    // package.loaded[module] = the result, or true, as require stores it.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
        // The stack holds the result, package and loaded, so the result is at -3. Scripts that
        // kept the former value in a local still hold that one.
        if (lua_isnil(L, -3)) lua_pushboolean(L, 1);
        else lua_pushvalue(L, -3);
        lua_setfield(L, -2, module.c_str());
    }
    lua_settop(L, top);
    ash::Log::Info("ashclient: --dev: reloaded " + module);
    return true;
}

void DevReload::Poll(LuaManager& host) {
    if (fd_ < 0) return;
    alignas(inotify_event) char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        // One read can return several events of different length; each is the fixed header plus
        // len bytes of padded name.
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            auto dir = dirs_.find(e->wd);
            // Skips events of unknown descriptors and those about a watched folder itself, which
            // carry no name.
            if (dir == dirs_.end() || e->len == 0) continue;
            const std::string name = e->name;
            if (name.empty() || name.front() == '.') continue;
            const std::string path = dir->second + "/" + name;
            if (e->mask & IN_ISDIR) {
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) AddWatches(path, true);
                continue;
            }
            if ((e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && name.ends_with(".lua") &&
                std::find(pending_.begin(), pending_.end(), path) == pending_.end())
                pending_.push_back(path);
        }
    }
    // Until the scripts run, saved files stay in pending_ and are reloaded by the first Poll after
    // the start.
    if (pending_.empty() || !host.started() || !host.state()) return;
    std::vector<std::string> files;
    files.swap(pending_);
    for (const std::string& file : files) {
        const std::string module = ModuleOf(file.substr(root_.size() + 1));
        if (module.empty()) continue;
        if (!Reload(host, file, module)) continue;
        // The hook is optional. The lookup leaves the function on the stack, so it is popped
        // before the real call by name.
        if (lua_runtime::PushGlobalFunction(host.state(), "Main.OnReload")) {
            lua_pop(host.state(), 1);
            host.CallFunction("Main.OnReload", {module});
        }
    }
}

}  // namespace Ashframe
