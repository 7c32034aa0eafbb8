#pragma once
// The checks a downloaded resource file must pass before it counts as finished.

#include <cstdint>
#include <string>

#include "engine/net/http.h"

namespace Ashframe {

/// Checks that the file at `path` has `size` bytes (when `size` is not negative) and the MD5
/// `md5` (32 hex digits, compared in either case; when not empty). Returns "" when it does, else the reason.
/// Any thread.
std::string VerifyDownloadedFile(const std::string& path, const std::string& md5, int64_t size);

/// The same checks for a file that `result` has just written, with the MD5 computed while its
/// bytes arrived (HttpRequest::hashBody): the file is not read again. Any thread.
std::string VerifyStreamedFile(const std::string& path, const ash::HttpResult& result, const std::string& md5,
                               int64_t size);

}  // namespace Ashframe
