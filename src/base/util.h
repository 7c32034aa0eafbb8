#pragma once
// The client's static utility class: file locations, hashing, conversions, strings, the
// user-info store and small device queries. Everything here is also offered to scripts.
//
// The class is declared once, here. Its parts that need no manager are defined in base/
// (util_numbers, util_strings, util_files, util_scene); the script calls (script/util_call.h),
// the parts that reach managers (app/util_managers.cpp) and the forwards to the panel manager and
// the game manager (app/util_forwards.cpp) are defined in the layers that know those.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace ash::bind {
class DynamicArg;
class LuaRef;
class ScriptValues;
}  // namespace ash::bind

namespace Ashframe {

struct TimerInfo;

/// A value as a script can pass it: nil, a boolean, an integer, a number or a string.
using BoxedValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

/// Static utility class. Unless stated otherwise, operations are pure or read only ash::Paths and
/// may be called from any thread; the mutable statics belong to the main thread.
class Util {
public:
    // --- Conversions and numbers -----------------------------------------------------------

    /// Converts to int32: nil gives 0, a boolean 0 or 1, a number rounds half to even, a string is
    /// parsed as a number (surrounding white space allowed) and then rounded the same way.
    /// Throws std::invalid_argument for non-numeric text and std::out_of_range for NaN, infinities
    /// and values outside int32.
    static int32_t Int(const BoxedValue& o);
    /// The same conversion to int64.
    static int64_t Long(const BoxedValue& o);
    /// Converts to a 32-bit float, then rounds to 2 decimal places, half to even (0.125 gives 0.12,
    /// 0.375 gives 0.38). Numbers beyond the float range become infinities. Throws
    /// std::invalid_argument for non-numeric text.
    static float Float(const BoxedValue& o);

    /// Engine random integer in [min, max) (`min` when the range is empty). Main thread only.
    static int32_t Random(int32_t min, int32_t max);
    /// Engine random float in [min, max]. Main thread only.
    static float Random(float min, float max);
    /// Reseeds the engine random generator. Main thread only.
    static void InitState(int32_t seed);

    /// Everything after the last "_"; the text unchanged when it has none.
    static std::string Uid(std::string_view uid);
    /// Milliseconds since 1970-01-01 00:00 UTC (truncated).
    static int64_t GetTime();
    /// Greatest common divisor of the absolute values; 0 for (0, 0). Throws std::overflow_error
    /// when the result (2^31, only for INT32_MIN with 0 or itself) does not fit an int32.
    static int32_t maxGongYueShu(int32_t a, int32_t b);

    // --- Hashing (lower-case hex, 32 digits) ------------------------------------------------

    /// MD5 of the UTF-8 bytes of `source`.
    static std::string md5(std::string_view source);
    /// The same value as md5.
    static std::string Md5(std::string_view str);
    /// MD5 of the file's bytes. Throws std::runtime_error "md5file() fail, error:" + reason.
    static std::string md5file(const std::string& file);

    // --- Files and locations ---------------------------------------------------------------

    /// The whole file as text (a leading UTF-8 byte-order mark is dropped). Throws
    /// std::runtime_error naming the file when it cannot be read.
    static std::string GetFileText(const std::string& path);

    /// Writable data folder: ash::Paths::persistentDataPath + "/ashframe/".
    static std::string DataPath();
    /// Read-only package content: ash::Paths::streamingAssetsPath + "/".
    static std::string AppContentPath();
    /// Folder bundles are read from: the data folder.
    static std::string GetRelativePath();
    /// Folder of the user-info files: ash::Paths::persistentDataPath + "/Save".
    static std::string UserInfoFolder();

    /// Stores `jsonData` enciphered in UserInfoFolder() + "/" + fileName + ".sav", creating the
    /// folder if needed and replacing the file atomically. `fileName` must be a plain name (no
    /// "/", "\\", ".." or NUL): otherwise std::invalid_argument. Throws on cipher or write errors.
    static void SaveUserInfo(std::string_view jsonData, const std::string& fileName);
    /// The deciphered text of the user-info file, or "{}" when it does not exist. Same name rule
    /// as SaveUserInfo; a file that does not decipher throws CipherError.
    static std::string DeCodeUserInfo(const std::string& fileName);

    /// Editor-only check of the generated files; on devices (and here) always 0.
    static int32_t CheckRuntimeFile() { return 0; }
    /// Always true.
    static bool CheckEnvironment() { return true; }

    // --- Strings and web -------------------------------------------------------------------

    /// Splits `text` into chunks of `len` characters (Unicode code points; a stray byte that is
    /// not UTF-8 counts as one character). `len` -1 gives one chunk per character, 0 never closes
    /// a chunk early; a `len` not less than the length gives the whole text as one chunk.
    static std::vector<std::string> GetStringSplit(std::string_view text, int32_t len);
    /// Form URL-encoding: ASCII letters, digits and - _ . ! * ( ) stay, a space becomes "+",
    /// every other byte becomes "%xx" (lower-case hex) of its UTF-8 encoding.
    static std::string UrlEncodeString(std::string_view str);

    // --- Device, platform and flags --------------------------------------------------------

    /// Always 2.
    static int32_t GetPlatform() { return 2; }
    /// Always true.
    static bool UseViewShadow() { return true; }
    /// Sets CanOperate. Main thread only.
    static void SeTCanOperate(bool canOperate) { CanOperate = canOperate; }

    /// Global flag that allows input; read by presentation code. Main thread only.
    static inline bool CanOperate = true;
    /// Not used by the client; kept for scripts that read it.
    static inline std::vector<std::string> luaPaths;

    // --- Scene objects (main thread) -------------------------------------------------------

    /// The component T on the descendant at path `subnode` of `obj` (an empty path means `obj`
    /// itself); nullptr when the object or the descendant is missing.
    template <class T> static T* Get(const ash::SceneObject* obj, std::string_view subnode);
    template <class T> static T* Get(const ash::Component* c, std::string_view subnode) {
        return c ? Get<T>(c->sceneObject(), subnode) : nullptr;
    }
    /// Destroys every T on `obj`, then adds a new one and returns it; nullptr for a missing object.
    template <class T> static T* Add(ash::SceneObject* obj);
    template <class T> static T* Add(ash::Component* c) { return c ? Add<T>(c->sceneObject()) : nullptr; }
    /// The descendant at path `subnode`, or nullptr.
    static ash::SceneObject* Child(const ash::SceneObject* obj, std::string_view subnode);
    static ash::SceneObject* Child(const ash::Component* c, std::string_view subnode) {
        return c ? Child(c->sceneObject(), subnode) : nullptr;
    }
    /// The object at path `subnode` under `obj`'s parent, or nullptr (also for a root object).
    static ash::SceneObject* Peer(const ash::SceneObject* obj, std::string_view subnode);
    static ash::SceneObject* Peer(const ash::Component* c, std::string_view subnode) {
        return c ? Peer(c->sceneObject(), subnode) : nullptr;
    }
    /// Destroys every child of `obj`, last child first.
    static void ClearChild(ash::SceneObject* obj);
    static void ClearChild(ash::Component* c) {
        if (c) ClearChild(c->sceneObject());
    }
    /// The component T of `obj`, adding one if missing; always enabled afterwards (if it can be).
    template <class T> static T* GetOrAddComponent(ash::SceneObject* obj);
    /// The component T of `c`'s object, adding one if missing; enabled only when `enable`.
    template <class T> static T* GetOrAddComponent(ash::Component* c, bool enable);
    /// Calls `action` on `obj`, then on each child in order, depth first.
    static void walk(ash::SceneObject* obj, const std::function<void(ash::SceneObject*)>& action);

    // --- Preferences (the device's key-value store; main thread) ---------------------------

    /// The stored string, or "" for a missing key.
    static std::string GetValue(std::string_view key);
    static void SetValue(std::string_view key, std::string_view value);
    /// The stored float, or -1 for a missing key.
    static float GetValueFloat(std::string_view key);
    static void SetValueFloat(std::string_view key, float value);

    /// Runs a full script garbage collection through the script host, if it exists.
    static void ClearMemory();

    // --- Device ----------------------------------------------------------------------------

    /// True unless the device reports no network.
    static bool NetAvailable();
    /// True when the device reports a local-area (Wi-Fi) connection.
    static bool IsWifi();
    static std::string GetDeviceUniqueIdentifier();
    /// (width, height) of the screen in pixels.
    static ash::Vector2 GetScreenSize();
    /// 2 when the "GameManager" object's Main has NewMainScene, else 1 (also without the object).
    static int32_t GetMainScene();
    /// Asks for a runtime permission / whether it is granted.
    static void GetPermission(std::string_view permission);
    static bool HasGetPermission(std::string_view permission);
    /// Calls "doRestart" with 200 on the current activity (the platform restarts the application).
    static void TryReStartApp();

    // --- Logging ---------------------------------------------------------------------------

    /// Receives the lines of Log, LogWarning and LogError while AppConst::UseConsole is set
    /// (the debug console installs one). Main thread.
    using ConsoleWriter = std::function<void(ash::LogLevel, const std::string&)>;
    static inline ConsoleWriter consoleWriter;
    /// Appends the line to the debug console when AppConst::UseConsole is set; else nothing.
    static void Log(const std::string& str);
    static void LogWarning(const std::string& str);
    static void LogError(const std::string& str);

    /// GetStringSplit, handing the chunks to `callback` (once, if it is present).
    static void GetStringSplit(std::string_view text, int32_t len,
                               const std::function<void(const std::vector<std::string>&)>& callback);

    // --- Script timers (main thread) -------------------------------------------------------

    /// Script timers by key.
    static inline std::map<std::string, std::shared_ptr<TimerInfo>> timerMapping;
    /// Registers a one-second timer calling `callBack` under `key`; a key already registered
    /// keeps its first callback. Needs the timer manager ("TimeManager"); without it nothing is
    /// registered and a warning is logged.
    static void AddTimer(const std::string& key, std::function<void()> callBack);
    /// Marks the timer under `key` for removal and forgets the key.
    static void RemoveTimer(const std::string& key);

    // --- Calls into scripts (main thread; defined in script/util_call.h) --------------------

    /// Results of a call into the scripts: every value the function returned (LuaRefs, read
    /// like a vector), or nullopt when nothing was called (no script host, function missing, or
    /// the call raised an error).
    using ScriptResults = std::optional<ash::bind::ScriptValues>;
    /// Calls the global script function `module`.`func` with `args` through the script host
    /// ("LuaManager"): Util::CallMethod("Network", "OnSocket", id, buffer). nullopt when the host
    /// is absent or not started, when the function is missing (logged) or when it raised an error
    /// (logged with its traceback; never thrown). Include "script/util_call.h" to call it.
    template <class... A>
    static ScriptResults CallMethod(std::string_view module, std::string_view func, const A&... args);
    /// CallMethod with an argument list built at run time.
    static ScriptResults CallMethodArgs(std::string_view module, std::string_view func,
                                        const std::vector<ash::bind::DynamicArg>& args);

    // --- Forwards to the panel manager and the game manager (main thread) --------------------
    // Each does nothing (with a warning) while the manager it needs is missing.

    static void ShowWaiting();
    static void ShowWaiting(float delayTime);
    static void HideWaiting();
    /// A tool tip of kind 1, 2 seconds unless `time` is given.
    static void ShowTips(const std::string& tips);
    static void ShowTips(const std::string& tips, float time);
    static void ShowTipsWithIcon(const std::string& tips, const std::string& icon);
    static void ShowTipsWithIcon(const std::string& tips, const std::string& icon, float time);
    /// A tool tip of kind 2, 2 seconds unless `time` is given.
    static void ShowEventTips(const std::string& tips);
    static void ShowEventTips(const std::string& tips, float time);
    static void ShowChengjiuTips(int32_t chengjiuID, const std::string& icon, const std::string& text);
    static void ClearAnnounces();
    static void ShowAnnounces(const std::string& text, float speed, float y);
    static void ShowReconnection();
    static void ShowSystemSetting();
    static void PlayStory(const std::string& storyId, std::function<void()> callBack);
    static void PlayCartoon(const std::string& cartoonId, const std::string& animatorName, std::function<void()> callBack);
    /// The application-package update dialog.
    static void UpdateApk(const std::string& size, const std::string& apkName);
    /// Runs the manifest check; when files must be downloaded, shows the update dialog with size
    /// 0 (asking to restart): confirm restarts the application, cancel quits it.
    static void CheckUpdate();
    /// The scene object named `abAssetsName`: an existing one is returned (or, with `destory`,
    /// destroyed and made anew); a new one is a copy of the template of that name loaded by the
    /// game manager, named `abAssetsName`, at the world origin. nullptr when it cannot be loaded.
    static ash::SceneObject* Generate3DManger(const std::string& abAssetsName, bool destory);
    static ash::SceneObject* GenerateSimulateMapHelper(const std::string& abAssetsName, bool destory);
    /// Calls the script function Network.doReloginByBtn.
    static void QuitGame();

    // --- Operations with no effect ---------------------------------------------------------

    static void ForceQuitGame() {}
    static void TryPreloadSprite(const std::string& /*name*/) {}
    static void TryPreLoadSpritePrefab(const std::string& /*name*/) {}
    static void TDAccountId(const std::string& /*accountId*/) {}
    static void TDAccountName(const std::string& /*accountName*/) {}
    static void TDSetLevel(int32_t /*level*/) {}
    static void TDGameServer(const std::string& /*server*/) {}
};

template <class T>
T* Util::Get(const ash::SceneObject* obj, std::string_view subnode) {
    if (!obj) return nullptr;
    const ash::SceneObject* target = subnode.empty() ? obj : obj->FindChild(subnode);
    return target ? target->GetComponent<T>() : nullptr;
}

template <class T>
T* Util::Add(ash::SceneObject* obj) {
    if (!obj) return nullptr;
    for (T* existing : obj->GetComponents<T>()) ash::DestroyImmediate(existing);
    return obj->AddComponent<T>();
}

template <class T>
T* Util::GetOrAddComponent(ash::SceneObject* obj) {
    if (!obj) return nullptr;
    T* c = obj->GetComponent<T>();
    if (!c) c = obj->AddComponent<T>();
    if constexpr (std::is_base_of_v<ash::Behaviour, T>) c->SetEnabled(true);
    return c;
}

template <class T>
T* Util::GetOrAddComponent(ash::Component* comp, bool enable) {
    if (!comp) return nullptr;
    ash::SceneObject* obj = comp->sceneObject();
    T* c = obj->GetComponent<T>();
    if (!c) c = obj->AddComponent<T>();
    if constexpr (std::is_base_of_v<ash::Behaviour, T>) {
        if (enable) c->SetEnabled(true);
    }
    return c;
}

}  // namespace Ashframe
