#pragma once
// The content packer: builds bundles, script bundles, the manifest bundle and "files.txt" from a
// content source folder (layout in docs/formats.md, "Content source folder").

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/bundle_cipher.h"

namespace ashpack {

/// A packing failure; `file` is the source file (or output file) at fault, "" when none.
class PackError : public std::runtime_error {
public:
    PackError(std::string file, const std::string& what)
        : std::runtime_error(file.empty() ? what : file + ": " + what), file(std::move(file)) {}
    const std::string file;
};

enum class Layout { Content, Server };

struct Options {
    std::string sourceDir;
    std::string outDir;
    Layout layout = Layout::Content;
    /// Server layout: platform folder ("Android" or "Ios").
    std::string platform = "Android";
    /// Server layout: the version line of "Data/updateApk.txt" ("" to take SOURCE/updateApk.txt).
    std::string apkVersion;
    /// Server layout: application packages copied into "apk/".
    std::vector<std::string> apkFiles;
    /// Script bundles to encipher (full bundle paths); the client's default list when unset.
    std::optional<std::vector<std::string>> encryptList;
    /// The cipher; required when a script bundle is to be enciphered.
    std::optional<ash::BundleCipher> cipher;
    /// A built-in resources folder to check before packing ("" for none): every skeleton there
    /// ("_ske.json") must load with its atlas and image from the same folder.
    std::string builtinDir;
    /// Called after each bundle is written: (done, total, bundle name).
    std::function<void(size_t, size_t, const std::string&)> progress;
};

struct Result {
    std::vector<std::string> bundles;  ///< every bundle written, manifest bundle last
    std::vector<std::string> enciphered;
    std::string contentDir;            ///< the folder holding files.txt
};

/// Checks the skeletons of a built-in resources folder (see Options::builtinDir). Throws
/// PackError naming the file at fault.
void CheckBuiltin(const std::string& folder);

/// Packs. Throws PackError naming the file at fault. The same input gives the same bytes.
Result Pack(const Options& options);

}  // namespace ashpack
