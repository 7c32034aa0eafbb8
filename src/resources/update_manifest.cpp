#include "resources/update_manifest.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/app_const.h"
#include "base/settings.h"
#include "base/util.h"
#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/core/text_util.h"
#include "resources/update_http.h"
#include "resources/update_signature.h"

namespace Ashframe {

namespace {

constexpr auto Trim = ash::TrimView;

bool ParseInt32(std::string_view s, int32_t& out) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool IsMd5Hex(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool SameMd5(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::vector<ManifestEntry> ParseManifest(std::string_view text, bool forDownload) {
    if (text.size() > kMaxManifestBytes)
        throw ManifestError("files.txt: larger than the limit of " + std::to_string(kMaxManifestBytes >> 20) + " MiB");
    std::vector<ManifestEntry> out;
    // Path -> position in `out`, to find a path listed twice.
    std::unordered_map<std::string_view, size_t> byPath;
    size_t pos = 0, lineNo = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        // A line holding nothing but white space (a CR of a CR LF blank line) counts as empty.
        if (Trim(line).empty()) continue;
        std::string_view fields[3];
        size_t n = 0, fpos = 0;
        while (n < 3) {
            size_t bar = line.find('|', fpos);
            fields[n++] = line.substr(fpos, bar == std::string_view::npos ? std::string_view::npos : bar - fpos);
            if (bar == std::string_view::npos) break;
            fpos = bar + 1;
        }
        const std::string where = "files.txt line " + std::to_string(lineNo) + ": ";
        if (n < 3) throw ManifestError(where + "fewer than three fields");
        ManifestEntry e;
        const std::string_view path = Trim(fields[0]);
        e.path = std::string(path);
        e.md5 = std::string(Trim(fields[1]));
        e.line = lineNo;
        if (!ParseInt32(fields[2], e.size)) throw ManifestError(where + "size is not an integer");
        if (forDownload && e.size < 0) throw ManifestError(where + "size is negative");
        if (!IsSafeRelativePath(e.path)) throw ManifestError(where + "path leaves the data folder: \"" + e.path + "\"");
        if (forDownload && !IsMd5Hex(e.md5))
            throw ManifestError(where + "MD5 is not 32 hexadecimal digits: \"" + e.md5 + "\"");
        if (auto seen = byPath.find(path); seen != byPath.end()) {
            // The same file twice: harmless when both lines agree, a contradiction otherwise.
            const ManifestEntry& first = out[seen->second];
            if (!forDownload || (SameMd5(first.md5, e.md5) && first.size == e.size)) continue;
            throw ManifestError(where + "\"" + e.path + "\" is listed on line " + std::to_string(first.line) +
                                " with another MD5 or size");
        }
        byPath.emplace(path, out.size());
        out.push_back(std::move(e));
    }
    return out;
}

std::string UpdateStamp(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

std::string UpdateStamp() { return UpdateStamp(std::time(nullptr)); }

namespace {

ManifestCheckResult PlanEntries(const std::vector<ManifestEntry>& entries, const std::string& dataFolderIn,
                                const std::string& webUrlIn, const std::string& stamp, unsigned threads) {
    ManifestCheckResult res;
    const std::string dataFolder = WithSlash(dataFolderIn);
    const std::string webUrl = WithSlash(webUrlIn);

    // Hash every existing local file first, in parallel; the per-entry decisions below then run in
    // manifest order exactly as a sequential check would.
    struct Local {
        bool exists = false;
        std::string md5;
        std::string error;
    };
    std::vector<Local> local(entries.size());
    std::vector<size_t> toHash;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::error_code ec;
        local[i].exists = std::filesystem::exists(dataFolder + entries[i].path, ec);
        if (local[i].exists) toHash.push_back(i);
    }
    unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    n = static_cast<unsigned>(std::min<size_t>(n, toHash.size()));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < toHash.size();) {
            Local& l = local[toHash[k]];
            try {
                l.md5 = Util::md5file(dataFolder + entries[toHash[k]].path);
            } catch (const std::exception& e) {
                l.error = e.what();
            }
        }
    };
    if (n <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < n; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& e = entries[i];
        const std::string localFile = dataFolder + e.path;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(localFile).parent_path(), ec);
        if (local[i].exists) {
            if (!local[i].error.empty()) {
                res.error = local[i].error;
                res.items.clear();
                return res;
            }
            if (local[i].md5 == e.md5) continue;
            std::filesystem::remove(localFile, ec);
        }
        DownloadItem item;
        item.fileUri = webUrl + e.path + "?v=" + stamp;
        item.localFile = localFile;
        item.totalByteSize = e.size;
        item.md5 = e.md5;
        res.items.push_back(std::move(item));
    }
    res.ok = true;
    return res;
}

// Lowest speed of the manifest transfers: fewer bytes per second for their stall time fail them.
constexpr long kManifestLowSpeed = 1024;
// A signature is 64 bytes; anything much larger is not one.
constexpr int64_t kMaxSignatureBytes = 4096;

}  // namespace

// The transfers of one running check, so that its owner can abort them when it goes away.
struct ManifestCheckTransfers {
    std::mutex mutex;
    bool cancelled = false;
    std::vector<std::shared_ptr<ash::HttpTransfer>> live;

    /// Keeps `t` for Cancel; aborts it at once when the check is already cancelled.
    void Add(const std::shared_ptr<ash::HttpTransfer>& t) {
        std::lock_guard lock(mutex);
        live.push_back(t);
        if (cancelled) t->Abort();
    }
    void Cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        for (auto& t : live) t->Abort();
    }
    bool Cancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

ManifestCheckResult PlanDownloads(std::string_view manifest, const std::string& dataFolder,
                                  const std::string& webUrl, const std::string& stamp, unsigned threads) {
    try {
        return PlanEntries(ParseManifest(manifest), dataFolder, webUrl, stamp, threads);
    } catch (const ManifestError& e) {
        ManifestCheckResult res;
        res.error = e.what();
        return res;
    }
}

namespace {

ManifestCheckResult RunCheck(const ManifestCheckOptions& opt, ManifestCheckTransfers* transfers) {
    ManifestCheckResult res;
    const std::string webUrl = WithSlash(opt.webUrl.empty() ? AppConst::WebUrl : opt.webUrl);
    const std::string dataFolder = WithSlash(opt.dataFolder.empty() ? Util::DataPath() : opt.dataFolder);
    const std::string keyFile = opt.publicKeyFile ? *opt.publicKeyFile : Settings::Current().updatePublicKeyFile;
    const std::string stamp = opt.stamp.empty() ? UpdateStamp() : opt.stamp;
    ash::HttpClient& http = opt.http ? *opt.http : UpdateHttp();

    ash::HttpRequest manifestReq;
    manifestReq.url = webUrl + "files.txt?v=" + stamp;
    manifestReq.lowSpeedBytesPerSec = kManifestLowSpeed;
    manifestReq.maxBodyBytes = static_cast<int64_t>(kMaxManifestBytes);
    auto manifestT = http.Send(manifestReq);
    if (transfers) transfers->Add(manifestT);
    std::shared_ptr<ash::HttpTransfer> sigT;
    if (!keyFile.empty()) {
        ash::HttpRequest sigReq = manifestReq;
        sigReq.url = webUrl + "files.txt.sig?v=" + stamp;
        sigReq.maxBodyBytes = kMaxSignatureBytes;
        sigT = http.Send(sigReq);
        if (transfers) transfers->Add(sigT);
    }
    manifestT->Wait();
    if (sigT) sigT->Wait();
    if (!manifestT->result().ok()) {
        res.error = "files.txt: " + manifestT->result().error;
        return res;
    }
    const std::string& bytes = manifestT->result().body;
    if (sigT) {
        if (!sigT->result().ok()) {
            res.error = "files.txt.sig: " + sigT->result().error;
            return res;
        }
        std::string err;
        auto pem = ash::ReadFile(keyFile, &err);
        if (!pem) {
            res.error = "update public key: " + err;
            return res;
        }
        try {
            if (!UpdateSignature::Verify(bytes, sigT->result().body, *pem)) {
                res.error = "files.txt: the signature does not match";
                return res;
            }
        } catch (const UpdateSignature::SignatureError& e) {
            res.error = std::string("update public key: ") + e.what();
            return res;
        }
    }
    // Validate before replacing anything, so a malformed manifest leaves the device as it was.
    std::vector<ManifestEntry> entries;
    try {
        entries = ParseManifest(bytes);
    } catch (const ManifestError& e) {
        res.error = e.what();
        return res;
    }
    if (transfers && transfers->Cancelled()) {
        res.error = "files.txt: the check was cancelled";
        return res;
    }
    std::string err;
    if (!ash::CreateDirectories(dataFolder, &err) || !ash::WriteFileAtomic(dataFolder + "files.txt", bytes, &err)) {
        res.error = "files.txt: " + err;
        return res;
    }
    return PlanEntries(entries, dataFolder, webUrl, stamp, opt.threads);
}

}  // namespace

ManifestCheckResult RunManifestCheck(const ManifestCheckOptions& opt) { return RunCheck(opt, nullptr); }

struct ManifestCheck::Impl {
    std::thread thread;
    std::atomic<bool> done{false};
    ManifestCheckTransfers transfers;
};

std::shared_ptr<ManifestCheck> ManifestCheck::Start(ManifestCheckOptions options) {
    if (options.webUrl.empty()) options.webUrl = AppConst::WebUrl;
    if (options.dataFolder.empty()) options.dataFolder = Util::DataPath();
    if (!options.publicKeyFile) options.publicKeyFile = Settings::Current().updatePublicKeyFile;
    if (options.stamp.empty()) options.stamp = UpdateStamp();
    std::shared_ptr<ManifestCheck> c(new ManifestCheck());
    c->impl_ = std::make_unique<Impl>();
    ManifestCheck* self = c.get();
    c->impl_->thread = std::thread([self, options] {
        ManifestCheckResult r;
        try {
            r = RunCheck(options, &self->impl_->transfers);
        } catch (const std::exception& e) {
            r = {};
            r.error = e.what();
        }
        self->result_ = std::move(r);
        self->impl_->done.store(true, std::memory_order_release);
    });
    return c;
}

ManifestCheck::~ManifestCheck() {
    if (!impl_) return;
    // Nobody waits for the result any more: end the transfers rather than wait for them.
    impl_->transfers.Cancel();
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool ManifestCheck::done() const { return impl_->done.load(std::memory_order_acquire); }

}  // namespace Ashframe
