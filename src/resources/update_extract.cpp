/*
 * Copies packaged files into the data folder and keeps a stored flag that tells whether this was
 * completed. DecideExtraction looks at the flag and the folder to see if copying is needed.
 * ExtractAll then does it in one blocking call, while ExtractionCopier spreads a list over threads
 * and lets a caller wait for single files. Both copy through ExtractFile, but only ExtractAll sets
 * the flag to "true".
 */
#include "resources/update_extract.h"

#include <algorithm>
#include <filesystem>

#include "base/util.h"
#include "engine/core/file_util.h"
#include "resources/update_manifest.h"

namespace fs = std::filesystem;

namespace Ashframe {

namespace {

std::string WithSlash(std::string s) {
    // An empty folder stays empty; adding a slash would turn it into the root folder.
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

bool DecideExtraction(const std::string& dataFolderIn, const std::string& /*contentFolder*/) {
    const std::string dataFolder = WithSlash(dataFolderIn);
    std::error_code ec;
    const bool folder = fs::is_directory(dataFolder, ec);
    const bool manifest = fs::exists(dataFolder + "files.txt", ec);
    const bool flag = Util::GetValue(kExtractFlagKey) == "true";
    if (folder && manifest) {
        if (flag) return false;
        fs::remove_all(dataFolder, ec);
    } else {
        // A leftover "true" must not outlive the missing files, or a copy broken off after
        // files.txt would pass as complete at the next start.
        Util::SetValue(kExtractFlagKey, "false");
    }
    return true;
}

bool ExtractFile(const std::string& contentFolder, const std::string& dataFolder, const std::string& rel,
                 std::string* error) {
    if (!IsSafeRelativePath(rel)) return Fail(error, "path leaves the data folder: \"" + rel + "\"");
    const fs::path from = WithSlash(contentFolder) + rel;
    const fs::path to = WithSlash(dataFolder) + rel;
    std::error_code ec;
    // An error here is not looked at, because the copy below then fails and reports the reason.
    fs::create_directories(to.parent_path(), ec);
    fs::remove(to, ec);
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
        return Fail(error, "cannot copy " + from.string() + ": " + ec.message());
    return true;
}

ExtractionCopier::ExtractionCopier(std::string contentFolder, std::string dataFolder, std::vector<std::string> files,
                                   int threads)
    : content_(std::move(contentFolder)),
      data_(std::move(dataFolder)),
      files_(std::move(files)),
      finished_(files_.size(), 0),
      ok_(files_.size(), 0),
      errors_(files_.size()) {
    // At least one thread, but no more than there are files: 5 files with 2 threads give 2, 1 file
    // gives 1, and an empty list gives none. Raising the count to 1 before the cast keeps a
    // negative value from becoming a huge one.
    const size_t n = std::min(files_.size(), static_cast<size_t>(std::max(1, threads)));
    for (size_t t = 0; t < n; ++t) threads_.emplace_back([this] { Run(); });
}

ExtractionCopier::~ExtractionCopier() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // Workers see stop_ when they go for their next file. They use the members, so they must end
    // before those are destroyed.
    for (std::thread& t : threads_) t.join();
}

void ExtractionCopier::Run() {
    for (;;) {
        size_t i;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || next_ >= files_.size()) return;
            // Taking the index under the lock gives each file to one worker; the copy itself runs
            // unlocked, so that workers do not hold each other up.
            i = next_++;
        }
        std::string error;
        const bool ok = ExtractFile(content_, data_, files_[i], &error);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_[i] = 1;
            ok_[i] = ok;
            errors_[i] = std::move(error);
        }
        // Callers may be waiting for different files, so all are woken and each checks its own.
        done_.notify_all();
    }
}

bool ExtractionCopier::Wait(size_t i, std::string* error) {
    if (i >= files_.size()) return Fail(error, "no file " + std::to_string(i) + " to extract");
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once if the file was finished before the call.
    done_.wait(lock, [&] { return finished_[i] != 0; });
    if (!ok_[i] && error) *error = errors_[i];
    return ok_[i] != 0;
}

bool ExtractAll(const std::string& contentFolder, const std::string& dataFolder, std::string* error) {
    std::string err;
    auto text = ash::ReadFile(WithSlash(contentFolder) + "files.txt", &err);
    if (!text) return Fail(error, "files.txt: " + err);
    std::vector<ManifestEntry> entries;
    try {
        // The manifest is parsed before anything is copied, so a malformed one leaves the data
        // folder as it was.
        entries = ParseManifest(*text, /*forDownload=*/false);
    } catch (const ManifestError& e) {
        return Fail(error, e.what());
    }
    if (!ash::CreateDirectories(WithSlash(dataFolder), &err)) return Fail(error, err);
    if (!ExtractFile(contentFolder, dataFolder, "files.txt", error)) return false;
    for (const auto& e : entries)
        if (!ExtractFile(contentFolder, dataFolder, e.path, error)) return false;
    // Set last: if copying stops halfway after DecideExtraction cleared the flag, the next
    // decision finds folder and files.txt without "true", deletes the folder and starts over.
    Util::SetValue(kExtractFlagKey, "true");
    return true;
}

}  // namespace Ashframe
