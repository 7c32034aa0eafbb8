#pragma once
// A private X display for the OpenGL tests: one Xvfb per test process on a free display number
// (Xvfb picks it and reports it through -displayfd), with Mesa's software OpenGL. Tests call
// GlTestDisplay::Require() and skip when Xvfb cannot start.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ash::test {

class GlTestDisplay {
public:
    static GlTestDisplay& Get() {
        static GlTestDisplay d;
        return d;
    }
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }

private:
    GlTestDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO), ::dup2(null, STDOUT_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x2000x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            why_ = "cannot fork";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        for (int waited = 0; waited < 100; ++waited) {  // up to 10 s
            if (::poll(&p, 1, 100) > 0) {
                char c;
                const ssize_t n = ::read(fds[0], &c, 1);
                if (n <= 0) break;
                if (c == '\n') break;
                number += c;
            }
        }
        ::close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start";
            Stop();
            return;
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ok_ = true;
    }
    ~GlTestDisplay() { Stop(); }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    bool ok_ = false;
    std::string why_, display_;
};

/// Starts (once) the test display; the calling test skips when there is none.
#define ASH_REQUIRE_GL_DISPLAY()                                                                   \
    do {                                                                                           \
        if (!::ash::test::GlTestDisplay::Get().ok())                                               \
            GTEST_SKIP() << "no X display for OpenGL: " << ::ash::test::GlTestDisplay::Get().why(); \
    } while (0)

}  // namespace ash::test
