/*
 * Decides which resource files must be fetched again by comparing the server's manifest with the
 * local data folder. RunManifestCheck fetches the manifest and, when a key is configured, its
 * signature, checks both, stores the manifest and passes the same bytes to PlanDownloads. That
 * function hashes the local files on several threads, then builds the download list on the calling
 * thread in manifest order. ManifestCheck runs the whole sequence on a background thread and
 * publishes the result through an atomic flag.
 */
#include "resources/update_manifest.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <thread>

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

// std::from_chars accepts no leading plus, so one is removed first. The number must use up the
// whole field: " +12 " gives 12, while "12k" and 2147483648 fail.
bool ParseInt32(std::string_view s, int32_t& out) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// An empty string stays empty, since adding a slash would turn it into the file system root.
std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 keeps the NUL in the search set; built from the pointer alone, the
    // view would end before it.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::vector<ManifestEntry> ParseManifest(std::string_view text) {
    std::vector<ManifestEntry> out;
    size_t pos = 0, lineNo = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without LF runs to the end of the text; pos then becomes size + 1 and ends
        // the loop.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Counted before the blank-line test, so error messages give the line number an editor
        // shows.
        ++lineNo;
        // A line holding nothing but white space (a CR of a CR LF blank line) counts as empty.
        if (Trim(line).empty()) continue;
        std::string_view fields[3];
        size_t n = 0, fpos = 0;
        // Splits off at most three fields and ignores what follows a third bar: "a|b|3|x" yields
        // a, b and 3. A line "a|b" leaves the loop with n at 2 and is rejected below.
        while (n < 3) {
            size_t bar = line.find('|', fpos);
            fields[n++] = line.substr(fpos, bar == std::string_view::npos ? std::string_view::npos : bar - fpos);
            if (bar == std::string_view::npos) break;
            fpos = bar + 1;
        }
        const std::string where = "files.txt line " + std::to_string(lineNo) + ": ";
        if (n < 3) throw ManifestError(where + "fewer than three fields");
        ManifestEntry e;
        e.path = std::string(Trim(fields[0]));
        e.md5 = std::string(Trim(fields[1]));
        e.line = lineNo;
        if (!ParseInt32(fields[2], e.size)) throw ManifestError(where + "size is not an integer");
        // The path is later appended to the data folder to create folders and delete files, so it
        // has to be checked before the entry is accepted.
        if (!IsSafeRelativePath(e.path)) throw ManifestError(where + "path leaves the data folder: \"" + e.path + "\"");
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

ManifestCheckResult PlanDownloads(std::string_view manifest, const std::string& dataFolderIn,
                                  const std::string& webUrlIn, const std::string& stamp, unsigned threads) {
    ManifestCheckResult res;
    const std::string dataFolder = WithSlash(dataFolderIn);
    const std::string webUrl = WithSlash(webUrlIn);
    std::vector<ManifestEntry> entries;
    try {
        entries = ParseManifest(manifest);
    } catch (const ManifestError& e) {
        res.error = e.what();
        return res;
    }

    // Hash every existing local file first, in parallel; the per-entry decisions below then run in
    // manifest order exactly as a sequential check would.
    struct Local {
        bool exists = false;
        std::string md5;
        std::string error;
    };
    // One slot per manifest entry, sized before the threads start, so the vector never reallocates
    // while they write.
    std::vector<Local> local(entries.size());
    std::vector<size_t> toHash;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::error_code ec;
        local[i].exists = std::filesystem::exists(dataFolder + entries[i].path, ec);
        if (local[i].exists) toHash.push_back(i);
    }
    unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    // No more threads than files: 8 cores and 3 files give 3. With nothing to hash n is 0, and
    // work() runs inline and returns at once.
    n = static_cast<unsigned>(std::min<size_t>(n, toHash.size()));
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to a single worker, so the slots need no lock; the joins
        // below make them readable here.
        for (size_t k; (k = next.fetch_add(1)) < toHash.size();) {
            Local& l = local[toHash[k]];
            try {
                l.md5 = Util::md5file(dataFolder + entries[toHash[k]].path);
            } catch (const std::exception& e) {
                // An exception leaving a pool thread would terminate the process, so its text is
                // kept for the ordered pass.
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
            // Drops the items gathered so far, but files already deleted for earlier entries stay
            // deleted; a later check lists them as missing.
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

ManifestCheckResult RunManifestCheck(const ManifestCheckOptions& opt) {
    ManifestCheckResult res;
    const std::string webUrl = WithSlash(opt.webUrl.empty() ? AppConst::WebUrl : opt.webUrl);
    const std::string dataFolder = WithSlash(opt.dataFolder.empty() ? Util::DataPath() : opt.dataFolder);
    // An unset optional takes the key file from the settings, while a set but empty string means
    // that no signature is requested.
    const std::string keyFile = opt.publicKeyFile ? *opt.publicKeyFile : Settings::Current().updatePublicKeyFile;
    const std::string stamp = opt.stamp.empty() ? UpdateStamp() : opt.stamp;
    ash::HttpClient& http = opt.http ? *opt.http : UpdateHttp();

    // Both requests are sent before either is waited for, so the transfers can overlap.
    auto manifestT = http.Send({.url = webUrl + "files.txt?v=" + stamp});
    std::shared_ptr<ash::HttpTransfer> sigT;
    if (!keyFile.empty()) sigT = http.Send({.url = webUrl + "files.txt.sig?v=" + stamp});
    manifestT->Wait();
    if (sigT) sigT->Wait();
    if (!manifestT->result().ok()) {
        res.error = "files.txt: " + manifestT->result().error;
        return res;
    }
    // The same bytes are verified, parsed, stored and planned from; the reference needs manifestT
    // to stay alive until the end.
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
            // Verify throws for an unusable key and returns false for a mismatch, hence the two
            // different messages.
            res.error = std::string("update public key: ") + e.what();
            return res;
        }
    }
    // Validate before replacing anything, so a malformed manifest leaves the device as it was.
    try {
        (void)ParseManifest(bytes);
    } catch (const ManifestError& e) {
        res.error = e.what();
        return res;
    }
    std::string err;
    // The new manifest is stored before the listed files are downloaded, so its presence does not
    // show that they are complete.
    if (!ash::CreateDirectories(dataFolder, &err) || !ash::WriteFileAtomic(dataFolder + "files.txt", bytes, &err)) {
        res.error = "files.txt: " + err;
        return res;
    }
    return PlanDownloads(bytes, dataFolder, webUrl, stamp, opt.threads);
}

struct ManifestCheck::Impl {
    std::thread thread;
    std::atomic<bool> done{false};
};

std::shared_ptr<ManifestCheck> ManifestCheck::Start(ManifestCheckOptions options) {
    if (options.webUrl.empty()) options.webUrl = AppConst::WebUrl;
    if (options.dataFolder.empty()) options.dataFolder = Util::DataPath();
    if (!options.publicKeyFile) options.publicKeyFile = Settings::Current().updatePublicKeyFile;
    if (options.stamp.empty()) options.stamp = UpdateStamp();
    std::shared_ptr<ManifestCheck> c(new ManifestCheck());
    c->impl_ = std::make_unique<Impl>();
    // The thread gets a raw pointer: a shared_ptr could make it the last owner, and the destructor
    // would then join its own thread. The join in the destructor keeps self valid.
    ManifestCheck* self = c.get();
    c->impl_->thread = std::thread([self, options] {
        ManifestCheckResult r;
        try {
            r = RunManifestCheck(options);
        } catch (const std::exception& e) {
            r = {};
            r.error = e.what();
        }
        self->result_ = std::move(r);
        // The release store comes after result_ is written and pairs with the acquire load in
        // done(), so a caller that sees true also sees the complete result.
        self->impl_->done.store(true, std::memory_order_release);
    });
    return c;
}

ManifestCheck::~ManifestCheck() {
    // Destroying a joinable std::thread terminates the process, and the thread still writes to
    // result_, so it must end before the members go.
    if (impl_ && impl_->thread.joinable()) impl_->thread.join();
}

bool ManifestCheck::done() const { return impl_->done.load(std::memory_order_acquire); }

}  // namespace Ashframe
