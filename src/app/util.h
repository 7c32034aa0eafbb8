#pragma once
// The client's static utility class: file locations, hashing, conversions, strings, the
// user-info store and small device queries. Everything here is also offered to scripts.
//
// This header holds the parts that need no scene objects; the scene-object operations, timers,
// preferences and manager forwards join the same class beside the engine core.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Ashframe {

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

    // --- Operations with no effect ---------------------------------------------------------

    static void ForceQuitGame() {}
    static void TryPreloadSprite(const std::string& /*name*/) {}
    static void TryPreLoadSpritePrefab(const std::string& /*name*/) {}
    static void TDAccountId(const std::string& /*accountId*/) {}
    static void TDAccountName(const std::string& /*accountName*/) {}
    static void TDSetLevel(int32_t /*level*/) {}
    static void TDGameServer(const std::string& /*server*/) {}
};

}  // namespace Ashframe
