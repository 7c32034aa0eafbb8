#pragma once
// First-start extraction of the package content into the data folder, and the stored flag
// "ExtractSucess" that records it.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ashframe {

/// The preference key of the extraction flag ("true" once extraction completed).
inline constexpr const char* kExtractFlagKey = "ExtractSucess";

/// The extraction decision, with its side effects. Extraction is skipped (false) only when the
/// flag is "true" and the data folder and its "files.txt" both exist. When both exist but the
/// flag is not "true", the whole data folder is deleted first; when either is missing, the flag
/// is set to "false". Main thread (reads and writes preferences).
bool DecideExtraction(const std::string& dataFolder, const std::string& contentFolder);

/// Copies content folder + `relativePath` to data folder + `relativePath`, creating folders and
/// replacing an existing target. Refuses a path that leaves the folder (IsSafeRelativePath).
/// Returns false with the reason in `error`. Any thread.
bool ExtractFile(const std::string& contentFolder, const std::string& dataFolder, const std::string& relativePath,
                 std::string* error = nullptr);

/// Copies a list of packaged files (as ExtractFile does) on worker threads, so that the copying
/// runs ahead of the boot, which reports the files one a frame. Each file is copied exactly once;
/// Wait(i) returns once file i is in place. Destroying the copier stops it after the files being
/// copied and joins its threads (files not reached are not copied).
class ExtractionCopier {
public:
    ExtractionCopier(std::string contentFolder, std::string dataFolder, std::vector<std::string> files,
                     int threads = 2);
    ~ExtractionCopier();
    ExtractionCopier(const ExtractionCopier&) = delete;
    ExtractionCopier& operator=(const ExtractionCopier&) = delete;

    size_t size() const { return files_.size(); }
    /// Blocks until file `i` has been copied; ExtractFile's result, with its reason in `error`.
    bool Wait(size_t i, std::string* error = nullptr);

private:
    void Run();

    const std::string content_, data_;
    const std::vector<std::string> files_;
    std::mutex mutex_;
    std::condition_variable done_;
    size_t next_ = 0;                 // next file a worker takes (guarded by mutex_)
    bool stop_ = false;               // guarded by mutex_
    std::vector<char> finished_, ok_;  // per file (guarded by mutex_)
    std::vector<std::string> errors_;  // per file (guarded by mutex_)
    std::vector<std::thread> threads_;
};

/// The whole extraction at once: copies "files.txt" and every file it lists (field 1) from the
/// package content, then stores the flag "true". Stops at the first failure (flag untouched)
/// and returns false with the reason. Main thread (writes preferences).
bool ExtractAll(const std::string& contentFolder, const std::string& dataFolder, std::string* error = nullptr);

}  // namespace Ashframe
