#include "engine/assets/asset_path.h"

namespace ash {

bool IsSafeRelativePath(std::string_view path, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (path.empty()) return fail("the name is empty");
    if (path.find('\0') != std::string_view::npos) return fail("the name holds a NUL byte");
    if (path.find('\\') != std::string_view::npos) return fail("the name holds a backslash");
    if (path.front() == '/') return fail("the name is an absolute path");
    // Any ":" is refused, not only a drive letter's: it also names alternate data streams and
    // device paths on some file systems.
    if (path.find(':') != std::string_view::npos) return fail("the name holds a \":\" (drive letter or stream)");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view seg = path.substr(start, end - start);
        if (seg.empty()) return fail("the name has an empty folder step");
        if (seg == "." || seg == "..") return fail("the name holds a \".\" or \"..\" step");
        start = end + 1;
    }
    return true;
}

}  // namespace ash
