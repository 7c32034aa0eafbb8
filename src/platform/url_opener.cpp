/*
 * Checks a web address and hands it to the installed back end, or to a recording fallback when
 * none is installed. Open does the check and then calls the back end's OpenChecked, so back ends
 * rely on an address that has passed. The desktop back end starts a process for each address and
 * keeps its pid until Reap collects it.
 */
#include "platform/url_opener.h"

#include <cerrno>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>

#include "engine/core/log.h"

extern char** environ;

namespace Ashframe {
namespace {

std::unique_ptr<UrlOpener>& Installed() {
    static std::unique_ptr<UrlOpener> opener;
    return opener;
}

}  // namespace

bool UrlOpener::IsWebAddress(std::string_view url) {
    size_t rest = 0;
    if (url.rfind("http://", 0) == 0) rest = 7;
    else if (url.rfind("https://", 0) == 0) rest = 8;
    else return false;
    if (url.size() <= rest) return false;
    // The cast keeps UTF-8 bytes from 0x80 up from turning negative, where char is signed, and
    // being refused as control characters.
    for (char ch : url)
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) return false;
    return true;
}

bool UrlOpener::Open(const std::string& url) {
    if (!IsWebAddress(url)) {
        ash::Log::Warning("open URL: not an http or https address, not opened: " + url);
        return false;
    }
    return OpenChecked(url);
}

UrlOpener& UrlOpener::Current() {
    static NullUrlOpener fallback;
    if (auto& o = Installed()) return *o;
    return fallback;
}

std::unique_ptr<UrlOpener> UrlOpener::SetCurrent(std::unique_ptr<UrlOpener> opener) {
    // Moving out first empties the slot, and ownership of the old opener passes to the caller.
    std::unique_ptr<UrlOpener> old = std::move(Installed());
    Installed() = std::move(opener);
    return old;
}

bool NullUrlOpener::OpenChecked(const std::string& url) {
    opened.push_back(url);
    return true;
}

DesktopUrlOpener::DesktopUrlOpener(std::string program) : program_(std::move(program)) {}

DesktopUrlOpener::~DesktopUrlOpener() { Reap(true); }

void DesktopUrlOpener::Reap(bool wait) {
    for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        // With WNOHANG a 0 means the child is still running. Without it the call blocks, so the
        // destructor waits for each opener to exit.
        const pid_t r = waitpid(*it, &status, wait ? 0 : WNOHANG);
        if (r == 0) {
            ++it;
        } else {
            it = children_.erase(it);  // finished (or no longer ours)
        }
    }
}

bool DesktopUrlOpener::OpenChecked(const std::string& url) {
    Reap(false);
    // No shell: the program gets the address as argv[1], whatever characters it holds.
    std::string arg0 = program_, arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    // The error comes back as the return value, not through errno, hence strerror(rc).
    const int rc = posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        ash::Log::Warning("open URL: cannot start " + program_ + ": " + std::strerror(rc));
        return false;
    }
    children_.push_back(pid);
    ash::Log::Info("open URL: " + url);
    return true;
}

}  // namespace Ashframe
