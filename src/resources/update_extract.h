#pragma once
// First-start extraction of the package content into the data folder, and the stored flag
// "ExtractSucess" that records it.

#include <string>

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

/// The whole extraction at once: copies "files.txt" and every file it lists (field 1) from the
/// package content, then stores the flag "true". Stops at the first failure (flag untouched)
/// and returns false with the reason. Main thread (writes preferences).
bool ExtractAll(const std::string& contentFolder, const std::string& dataFolder, std::string* error = nullptr);

}  // namespace Ashframe
