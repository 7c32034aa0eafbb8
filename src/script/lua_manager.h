#pragma once
// The script host: the Lua runtime, script bundles and the per-frame script calls.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/manager.h"
#include "resources/bundle_names.h"
#include "base/util.h"
#include "script/bind/lua_ref.h"
#include "script/lua_loader.h"

namespace Ashframe {

class LuaLooper;

/// What native calls into the scripts (util_call.cpp) keep for one Lua state, as registry
/// references: the message handler, and the module and function names they look up, by call
/// site, so that a call pushes no string.
struct ScriptCallCache {
    struct Names {
        std::string module, func;
        int moduleRef = LUA_NOREF;
        int funcRef = LUA_NOREF;
    };
    static constexpr size_t kSlots = 64;
    int handlerRef = LUA_NOREF;
    ash::bind::StateToken* token = nullptr;  ///< the binding state's token, for the results
    Names names[kSlots];
};

/// A script error raised while running a file: the message with its stack traceback.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The script host: the Lua runtime, script bundles and the per-frame script calls. Registered as
/// "LuaManager" by the start-up command. The Lua state exists from Awake until Close (or the
/// component's destruction); it and everything on it belong to the main thread.
class LuaManager : public Manager {
    ASH_COMPONENT(LuaManager)
public:
    ~LuaManager() override;

    /// The script bundles, in load order. Shared (scripts may read and change it); the resource
    /// manager also reads it to know which bundles are enciphered. The list itself belongs to the
    /// resources layer (BundleNames::encryptBundleName); this is the same vector.
    static inline std::vector<std::string>& encryptBundleName = BundleNames::encryptBundleName;
    /// The 31 entries the list starts with.
    static const std::vector<std::string>& DefaultBundleNames();

    /// Opens bundle files for InitStart. The default reads asset bundles, enciphered ones through
    /// the bundle cipher of the settings; tests install their own. When unset, InitStart
    /// registers no bundles (folders still work in development mode).
    static ScriptBundleOpener bundleOpener;
    static ScriptBundleOpener DefaultBundleOpener();

    /// Creates the loader and the Lua state (libraries, bindings, coroutine support).
    void Awake() override;
    /// Closes the runtime.
    void OnDestroy() override;

    /// Starts the scripts: search path, bundles, "Main.lua", Main.entrace, then the per-frame
    /// looper on "GameManager". Errors are logged; the client goes on. Does nothing when the
    /// runtime is closed or already started. Returns false when the start failed: "Main.lua"
    /// missing, not compiling or raising, or Main.entrace missing or raising (startError() says
    /// which, in one line).
    bool InitStart();
    /// Runs a script file found through the loader and returns its results. Throws ScriptError
    /// (message and traceback) when it is missing, does not compile or raises an error.
    std::vector<ash::bind::LuaRef> DoFile(const std::string& file);
    /// Runs Lua source text under `chunkName`; throws ScriptError as DoFile does.
    std::vector<ash::bind::LuaRef> DoString(const std::string& text, const std::string& chunkName);
    /// Calls the global function `funcName` (dotted names allowed) with `args`. nullopt when the
    /// runtime is closed, the function is missing (logged as "script function not found: ...")
    /// or it raised an error (logged with its traceback).
    Util::ScriptResults CallFunction(std::string_view funcName, const std::vector<ash::bind::DynamicArg>& args);
    /// A full script garbage collection (no effect while the runtime is closed).
    virtual void LuaGC();
    /// Destroys the looper, closes the Lua state and forgets state and loader. Safe to repeat.
    /// Must not be called while a script of this state is running (use CloseLater).
    void Close();
    /// Closes at a point where no script runs: the end of the next frame (a phase hook added now
    /// first runs then). What scripts get, since a state cannot be closed under its own running
    /// script. Without a World it closes at once.
    void CloseLater();

    /// Attaches the per-frame looper to "GameManager" (InitStart does this); idempotent.
    void StartLooper();

    /// The Lua state, or nullptr while closed.
    lua_State* state() const { return L_; }
    /// The loader, or nullptr while closed.
    LuaLoader* loader() const { return loader_.get(); }
    /// True once InitStart has run.
    bool started() const { return started_; }
    /// Why the last InitStart failed ("" when it did not).
    const std::string& startError() const { return startError_; }
    /// Kilobytes in use by the Lua state (0 while closed).
    int MemoryKB() const;
    /// The call cache of the open state (util_call.cpp); meaningful while state() is set.
    ScriptCallCache& callCache() { return *callCache_; }

private:
    void OpenLibraries();
    void InstallLoader();
    void InstallCoroutines();

    lua_State* L_ = nullptr;
    std::unique_ptr<LuaLoader> loader_;
    ash::Handle<LuaLooper> looper_;
    std::unique_ptr<ScriptCallCache> callCache_;
    bool started_ = false;
    std::string startError_;
};

}  // namespace Ashframe
