#pragma once
// The development loop (ashclient --dev DIR): the scripts of DIR/lua run as plain files, ahead of
// the script bundles, and a script saved while the game runs is run again: its chunk replaces its
// package.loaded entry (Main.lua is simply run again), then the script hook Main.OnReload(name)
// lets the game rebuild what it shows. The folder is watched with inotify.
//
// Threading: main thread; the client runner polls it once per frame (non-blocking).

#include <map>
#include <string>
#include <vector>

namespace Ashframe {

class LuaManager;

class DevReload {
public:
    DevReload() = default;
    ~DevReload();
    DevReload(const DevReload&) = delete;
    DevReload& operator=(const DevReload&) = delete;

    /// Watches `luaDir` and the folders below it. False (with `error`) when it cannot.
    bool Watch(const std::string& luaDir, std::string* error);
    /// Runs again the scripts saved since the last call (each once), then calls Main.OnReload for
    /// each. Does nothing until the scripts have started.
    void Poll(LuaManager& host);

    /// The module name of a script below the Lua folder ("Logic/Game.lua" -> "Logic.Game"), or ""
    /// for a file that is no script.
    static std::string ModuleOf(const std::string& relativePath);
    /// Runs the script file `file` as module `module` in the host's state and stores what it
    /// returns in package.loaded (true when nothing); false (logged) on an error.
    static bool Reload(LuaManager& host, const std::string& file, const std::string& module);

private:
    /// Watches `dir` and its folders; `fresh`: a folder that just appeared, whose scripts count
    /// as saved.
    void AddWatches(const std::string& dir, bool fresh);

    int fd_ = -1;
    std::string root_;
    std::map<int, std::string> dirs_;  // watch descriptor -> folder
    std::vector<std::string> pending_;
};

}  // namespace Ashframe
