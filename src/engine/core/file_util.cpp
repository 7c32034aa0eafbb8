/*
 * Reads and replaces whole files through POSIX calls, reporting failure by return value plus an
 * optional message. Both WriteFileAtomic and CommitFile follow the same order: flush the file's
 * contents, rename it over the target, then sync the folder. WriteFileAtomic first creates the
 * temporary file itself, while CommitFile takes one that is already written.
 */
#include "engine/core/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ash {
namespace {

void setError(std::string* error, const std::string& what) {
    if (error) *error = what;
}

std::string sysError(const std::string& what, const std::string& path) {
    // Reads errno, so callers build the message before close or unlink, either of which may
    // overwrite it.
    return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, sysError("cannot open", path));
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before it delivered data, so it is simply tried again.
            if (errno == EINTR) continue;
            setError(error, sysError("cannot read", path));
            ::close(fd);
            return std::nullopt;
        }
        // Zero bytes means end of file; an empty file therefore gives an empty string, not
        // nullopt.
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = target.filename().string();
    // For "save.json", process 42 and a counter of 0, the name becomes ".save.json.tmp42-0". The
    // process id separates processes and the counter separates calls within one. The file sits
    // beside the target because rename cannot cross file systems.
    name.insert(0, 1, '.');
    name += ".tmp";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter++);
    std::string tmp = (dir / name).string();

    // O_EXCL makes the open fail if the name already exists, so another file is never overwritten
    // here.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, sysError("cannot create", tmp));
        return false;
    }
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, sysError("cannot write", tmp));
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // write may accept only part of the data: if it takes 4 of 10 bytes, the next round starts
        // at offset 4 with 6 left.
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The contents must reach the disk before the rename, or a crash could leave the new name on
    // incomplete data.
    if (::fsync(fd) != 0) {
        setError(error, sysError("cannot sync", tmp));
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        setError(error, sysError("cannot replace", path));
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool CommitFile(const std::string& from, const std::string& to, std::string* error) {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, sysError("cannot open", from));
        return false;
    }
    // fsync flushes the file, not just this descriptor's writes, so a read-only open is enough.
    if (::fsync(fd) != 0) {
        setError(error, sysError("cannot sync", from));
        ::close(fd);
        return false;
    }
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        setError(error, sysError("cannot replace", to));
        return false;
    }
    std::filesystem::path dir = std::filesystem::path(to).parent_path();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool CreateDirectories(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The error code decides, not the return value, because create_directories also returns false
    // when the folder already exists.
    if (ec) {
        setError(error, "cannot create folder '" + path + "': " + ec.message());
        return false;
    }
    return true;
}

}  // namespace ash
