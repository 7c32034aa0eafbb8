#pragma once
// The resource manifest "files.txt", the cache-busting stamp and the manifest check.
//
// Manifest format (UTF-8): one entry per line, "relative path|md5|size"; lines end in LF (a CR
// before it is tolerated), empty lines are skipped. The path is relative to the server's resource
// folder and to the data folder, with "/" between folders; it must stay inside the folder (no
// "..", no leading "/", no "\", no drive letter). The MD5 is 32 lower-case hex digits; the size
// a decimal int32. Entries are processed, and downloaded, in file order.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_path.h"

namespace ash {
class HttpClient;
}

namespace Ashframe {

/// One manifest line.
struct ManifestEntry {
    /// Field 1, trimmed: the relative path.
    std::string path;
    /// Field 2, trimmed.
    std::string md5;
    /// Field 3.
    int32_t size = 0;
    /// 1-based line number in the manifest.
    size_t line = 0;
};

/// A manifest that cannot be used; the message names the line and the reason.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Paths in a manifest are checked with the engine's one rule for relative paths.
using ash::IsSafeRelativePath;

/// True when `name` is a plain file name: not empty, not "." or "..", no "/", "\", ":" or NUL.
bool IsPlainFileName(std::string_view name);

/// Parses the whole manifest. Throws ManifestError for a malformed line: fewer than three fields,
/// a size that is not a decimal int32 (surrounding white space allowed), or an unsafe path.
std::vector<ManifestEntry> ParseManifest(std::string_view text);

/// The stamp of an update check: local time as 14 digits "yyyyMMddHHmmss" (24-hour clock).
std::string UpdateStamp(std::time_t now);
/// UpdateStamp of the current time.
std::string UpdateStamp();

/// A file to download (the boot flow's list; field names as the scripts see them).
struct DownloadItem {
    /// Not used.
    std::string downLoadFile;
    /// Full remote address with the stamp.
    std::string fileUri;
    /// Full local path in the data folder.
    std::string localFile;
    /// Size from the manifest, bytes.
    int32_t totalByteSize = 0;
    /// Bytes received so far.
    int32_t currentByteSize = 0;
    bool finished = false;
    /// The last speed text ("12kb/s").
    std::string currentSpeed;
    /// MD5 from the manifest: the downloaded file must match it (and totalByteSize).
    std::string md5;
};

/// The outcome of a manifest check.
struct ManifestCheckResult {
    bool ok = false;
    /// Why the check failed ("" on success).
    std::string error;
    /// Files to download, in manifest order.
    std::vector<DownloadItem> items;
};

/// Where a check reads and writes.
struct ManifestCheckOptions {
    /// Resource folder on the server, ending in "/" (default: AppConst::WebUrl).
    std::string webUrl;
    /// Data folder, ending in "/" (default: Util::DataPath()).
    std::string dataFolder;
    /// Ed25519 public key (PEM file) that must sign "files.txt"; default: the settings' key.
    /// With a key, "files.txt.sig" (the raw 64-byte signature) is fetched beside the manifest.
    std::optional<std::string> publicKeyFile;
    /// The stamp (default: UpdateStamp() at the start of the check).
    std::string stamp;
    /// Hashing threads; 0: one per core.
    unsigned threads = 0;
    /// The web client (default: UpdateHttp()).
    ash::HttpClient* http = nullptr;
};

/// Compares a manifest with the data folder, without any network: validates the whole
/// manifest, hashes the local files of all entries in parallel, then, entry by entry in order,
/// creates the file's folder, deletes a local file whose MD5 differs (exact text comparison
/// with the trimmed field 2) and lists a download item for each file missing or deleted.
/// A malformed manifest fails before anything is touched; a local file that cannot be hashed
/// stops the check at its entry. Any thread.
ManifestCheckResult PlanDownloads(std::string_view manifest, const std::string& dataFolder,
                                  const std::string& webUrl, const std::string& stamp, unsigned threads = 0);

/// The whole manifest check, blocking: fetches webUrl + "files.txt?v=" + stamp (and the
/// signature when a key is configured), checks the manifest and its signature, replaces the
/// data folder's "files.txt" atomically, then PlanDownloads. A failed request, a bad signature
/// or a malformed manifest leave the device unchanged. Not on the main thread of a running
/// World (it waits for the network and hashes files).
ManifestCheckResult RunManifestCheck(const ManifestCheckOptions& options = {});

/// A manifest check running on its own background thread; the owner polls done() on the main
/// thread (e.g. co_await ash::Until([c] { return c->done(); })) and then reads result().
class ManifestCheck {
public:
    /// Starts a check. The defaults of `options` are resolved on the calling thread.
    static std::shared_ptr<ManifestCheck> Start(ManifestCheckOptions options = {});
    /// Waits for the check's thread to end (keep the object until done() to avoid waiting).
    ~ManifestCheck();

    bool done() const;
    /// Final once done().
    const ManifestCheckResult& result() const { return result_; }

private:
    ManifestCheck() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ManifestCheckResult result_;
};

}  // namespace Ashframe
