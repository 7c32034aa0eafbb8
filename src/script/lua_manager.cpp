/*
 * Owns the Lua state and takes it from creation to closing. Awake builds the state, the native
 * bindings and the loader; InitStart then registers the bundles, runs Main.lua, calls its entry
 * function and starts the looper that drives later frames. Both require and DoFile fetch scripts
 * through the same LuaLoader. Scripts can close the host while they run, which is why the state
 * pointer is tested again after calls into Lua.
 */
#include "script/lua_manager.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/facade.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/text_util.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "script/bind/bind.h"
#include "script/lua_looper.h"
#include "script/lua_runtime.h"

#if defined(ASH_HAVE_PROTOCOL)
#include "script/protocol/protocol.h"
#endif

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace Ashframe {

namespace {
// The message of an error without its traceback.
std::string FirstLine(const std::string& text) {
    const size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}
}  // namespace

namespace {

// Puts `open` into package.preload[name].
void Preload(lua_State* L, const char* name, lua_CFunction open) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, open);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

// Opens `open` now and stores its module in package.loaded[name] (and returns nothing).
void OpenLoaded(lua_State* L, const char* name, lua_CFunction open) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    // The call is protected because an error raised outside any protected call would make Lua
    // panic and end the process.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        ash::Log::Error(std::string("cannot open the Lua library ") + name + ": " + lua_tostring(L, -1));
        // Three values are left on a failure: the message, the loaded table and package. On
        // success lua_setfield consumes the module, so only two remain to be popped.
        lua_pop(L, 3);
        return;
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

// package.loaders entry: ( name -- loader | message ).
int LoaderSearcher(lua_State* L) {
    size_t len = 0;
    const char* name = luaL_checklstring(L, 1, &len);
    auto* host = static_cast<LuaManager*>(lua_touserdata(L, lua_upvalueindex(1)));
    LuaLoader* loader = host ? host->loader() : nullptr;
    std::optional<LoadedScript> script;
    if (loader) script = loader->ReadFile(std::string_view(name, len));
    if (!script) {
        // A searcher reports a miss by returning a string, which require joins to the messages of
        // the other searchers if none finds the module.
        lua_pushfstring(L, "\n\tno script '%s' in the script bundles or search folders", name);
        return 1;
    }
    if (luaL_loadbuffer(L, script->text.data(), script->text.size(), script->chunkName.c_str()) != 0)
        return lua_error(L);  // a compile error is reported, not taken for "not found"
    return 1;
}

}  // namespace

const std::vector<std::string>& LuaManager::DefaultBundleNames() { return BundleNames::DefaultEncryptBundleNames(); }

LuaManager::~LuaManager() { Close(); }

// The order matters: the standard libraries must be open before OpenLibraries and InstallLoader
// can reach the package table. An existing state makes a repeated call do nothing. If the state
// cannot be created, the loader is dropped again and L_ stays null, which the other methods test
// for.
void LuaManager::Awake() {
    if (L_) return;
    loader_ = std::make_unique<LuaLoader>();
    loader_->beZip = true;
    L_ = luaL_newstate();
    callCache_ = std::make_unique<ScriptCallCache>();
    if (!L_) {
        ash::Log::Error("LuaManager: cannot create the Lua state");
        loader_.reset();
        return;
    }
    luaL_openlibs(L_);  // the base libraries and LuaJIT's own "bit", "jit" and "ffi"
    OpenLibraries();
    lua_settop(L_, 0);
    // A failed registration is logged and startup goes on with whatever was registered before the
    // exception.
    try {
        ash::bind::OpenModules(L_);
    } catch (const std::exception& e) {
        ash::Log::Error(std::string("LuaManager: registering the native classes failed: ") + e.what());
    }
    InstallLoader();
    lua_runtime::Install(L_);
    lua_settop(L_, 0);
}

void LuaManager::OpenLibraries() {
#if defined(ASH_HAVE_PROTOCOL)
    // "pb" (and its helper modules), "sproto.core" and "protobuf.c".
    ash::PreloadProtocolModules(L_);
#else
    // Static, so the warning appears once per process even if several hosts are created.
    static bool logged = false;
    if (!logged) {
        logged = true;
        ash::Log::Warning("this build has no protocol libraries: pb, sproto.core and protobuf.c are not available");
    }
#endif
    Preload(L_, "lpeg", &luaopen_lpeg);
    // "bit" is LuaJIT's own and already open.
    Preload(L_, "socket.core", &luaopen_socket_core);
    Preload(L_, "mime.core", &luaopen_mime_core);
    // Both cjson modules are opened at once and not preloaded, so they are in package.loaded
    // before any script runs.
    OpenLoaded(L_, "cjson", &luaopen_cjson);
    OpenLoaded(L_, "cjson.safe", &luaopen_cjson_safe);
}

void LuaManager::InstallLoader() {
    // Our searcher goes right after package.preload, ahead of the file-system searchers.
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "loaders");
    int n = static_cast<int>(lua_objlen(L_, -1));
    // Moves the entries up from the end so that none is overwritten: with four searchers, 4 goes
    // to 5, 3 to 4 and 2 to 3, which frees slot 2 while the preload searcher stays in slot 1.
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(L_, -1, i);
        lua_rawseti(L_, -2, i + 1);
    }
    // The searcher keeps a raw pointer to this host. That holds because the destructor calls
    // Close, so the state does not outlive the manager.
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, &LoaderSearcher, 1);
    lua_rawseti(L_, -2, 2);
    lua_pop(L_, 1);
    // Plain files outside the loader are never searched: only the loader's folders count.
    lua_pushstring(L_, "");
    lua_setfield(L_, -2, "path");
    lua_pushstring(L_, "");
    lua_setfield(L_, -2, "cpath");
    lua_pop(L_, 1);
}

bool LuaManager::InitStart() {
    if (!L_ || started_) return true;
    started_ = true;
    startError_.clear();
    loader_->AddSearchPath(Util::DataPath() + "lua");
    for (const std::string& entry : encryptBundleName) {
        const std::string lower = ash::ToLowerAscii(entry);
        std::string path = Util::DataPath() + lower;
        std::error_code ec;
        // A listed bundle whose file is absent is passed over without a message.
        if (!std::filesystem::is_regular_file(path, ec) || !bundleOpener) continue;
        bool encrypted = std::find(encryptBundleName.begin(), encryptBundleName.end(), entry) != encryptBundleName.end();
        std::unique_ptr<ScriptBundle> bundle;
        try {
            // An exception from the opener costs only this one bundle; the loop carries on with
            // the next.
            bundle = bundleOpener(path, encrypted);
        } catch (const std::exception& e) {
            ash::Log::Warning("script bundle " + lower + " cannot be opened: " + e.what());
        }
        if (bundle) loader_->AddBundle(LuaLoader::BundleKey(lower), std::move(bundle));
    }
    try {
        DoFile("Main.lua");
    } catch (const ScriptError& e) {
        ash::Log::Error(e.what());
        startError_ = FirstLine(e.what());
    }
    if (!L_) return startError_.empty();  // Main.lua closed the host
    if (startError_.empty()) {
        const int top = lua_gettop(L_);
        if (!lua_runtime::PushGlobalFunction(L_, "Main.entrace")) {
            ash::Log::Error("script function not found: Main.entrace");
            startError_ = "Main.entrace is not defined (Main.lua must define it)";
        } else {
            std::string error;
            // A failure with an empty error text is a deliberate exit and not a script error, so
            // it leaves startError_ empty.
            if (!lua_runtime::ProtectedCall(L_, 0, 0, &error) && !error.empty()) {
                ash::Log::Error("script error in Main.entrace: " + error);
                startError_ = "Main.entrace: " + FirstLine(error);
            }
        }
        if (L_) lua_settop(L_, top);
    }
    // The entry function may have closed the host as well, and then there is no state for a looper
    // to drive.
    if (!L_) return startError_.empty();
    // Reached after a script error too, so an Update function defined before the failure still
    // gets its frames.
    StartLooper();
    return startError_.empty();
}

// Throws ScriptError when the host is closed or the file is not found, and passes on what DoString
// throws for compile and runtime errors.
std::vector<ash::bind::LuaRef> LuaManager::DoFile(const std::string& file) {
    if (!L_) throw ScriptError("the script runtime is closed");
    std::optional<LoadedScript> script = loader_->ReadFile(file);
    if (!script) throw ScriptError("script file not found: " + file);
    return DoString(script->text, script->chunkName);
}

std::vector<ash::bind::LuaRef> LuaManager::DoString(const std::string& text, const std::string& chunkName) {
    if (!L_) throw ScriptError("the script runtime is closed");
    lua_State* L = L_;
    // The height on entry is restored on the error paths and marks where the results begin: with 2
    // values already there and 3 returned, the results occupy slots 3 to 5.
    int top = lua_gettop(L);
    if (luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str()) != 0) {
        // The message is copied before the stack is cut, since Lua may free the string once
        // nothing refers to it.
        std::string msg = lua_tostring(L, -1);
        lua_settop(L, top);
        throw ScriptError(msg);
    }
    std::string error;
    if (!lua_runtime::ProtectedCall(L, 0, LUA_MULTRET, &error)) {
        lua_settop(L, top);
        if (error.empty()) return {};  // os.exit: the run is ending, nothing to report
        throw ScriptError(error);
    }
    return ash::bind::detail::PopResults(L, top + 1);
}

Util::ScriptResults LuaManager::CallFunction(std::string_view funcName, const std::vector<ash::bind::DynamicArg>& args) {
    if (!L_) return std::nullopt;
    return lua_runtime::CallGlobal(L_, funcName, args);
}

void LuaManager::LuaGC() {
    if (L_) lua_gc(L_, LUA_GCCOLLECT, 0);
}

int LuaManager::MemoryKB() const { return L_ ? lua_gc(L_, LUA_GCCOUNT, 0) : 0; }

void LuaManager::StartLooper() {
    // Keeps to one looper per host. The component goes on the game manager object if there is one,
    // otherwise on this component's own scene object.
    if (!L_ || looper_) return;
    ash::SceneObject* owner = AppFacade::Instance().GameManagerObject();
    if (!owner) owner = sceneObject();
    if (!owner) return;
    LuaLooper* looper = owner->AddComponent<LuaLooper>();
    looper->SetState(L_);
    looper_ = looper;
}

void LuaManager::OnDestroy() { Close(); }

// Puts closing off to the end of the frame, for callers that may be running inside a Lua call,
// where lua_close would free the state under them. Without a world there is no phase to wait for,
// so it closes at once.
void LuaManager::CloseLater() {
    ash::World* w = ash::World::Current();
    if (!w) {
        Close();
        return;
    }
    ash::Handle<LuaManager> self(this);
    // The hook must remove itself but its id is known only after AddPhaseHook returns, so the
    // lambda shares a slot that is filled in afterwards.
    auto id = std::make_shared<uint64_t>(0);
    *id = w->AddPhaseHook(ash::Phase::EndOfFrame, [self, id] {
        // The handle resolves to null if the manager was destroyed earlier in the frame; the hook
        // is removed either way.
        if (LuaManager* m = self.Get()) m->Close();
        if (ash::World* cur = ash::World::Current()) cur->RemovePhaseHook(*id);
    });
}

// The looper is detached first so that no later phase calls into a closed state. lua_close comes
// before the loader is released, because finalisers run inside it and may still call require. Each
// step tolerates being repeated, as OnDestroy and the destructor both end up here.
void LuaManager::Close() {
    if (LuaLooper* looper = looper_.Get()) {
        looper->Detach();
        if (ash::World::Current()) ash::Destroy(looper);
    }
    looper_ = {};
    if (L_) {
        lua_close(L_);
        L_ = nullptr;
    }
    callCache_.reset();
    loader_.reset();
    started_ = false;
}

}  // namespace Ashframe
