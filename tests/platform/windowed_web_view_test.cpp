// The windowed web view (WebKitGTK) on a display of its own: a private Xvfb server started for
// this test. It loads loopback pages and reports their notices and title. Skipped when this
// build has no WebKitGTK or no Xvfb is installed, and in sanitizer builds (the toolkit's own
// allocations are not ours to check).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
#include "platform/web_view.h"

extern char** environ;

namespace platformtest {
namespace {

// An Xvfb server on a free display; DISPLAY points at it while the object lives.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        char buf[16] = {};
        ssize_t n = pid_ ? ::read(fds[0], buf, sizeof buf - 1) : 0;
        ::close(fds[0]);
        if (n > 0) {
            display_ = ":" + std::string(buf, static_cast<size_t>(n));
            while (!display_.empty() && (display_.back() == '\n' || display_.back() == '\r')) display_.pop_back();
            ::setenv("DISPLAY", display_.c_str(), 1);
        }
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return !display_.empty(); }

private:
    pid_t pid_ = 0;
    std::string display_;
};

TEST(WindowedWebView, LoadsALoopbackPageAndReportsItsTitle) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not run under the sanitizers";
#else
    PrivateDisplay display;
    if (!display.ok()) GTEST_SKIP() << "no Xvfb";
    Collector server;
    server.SetPage("<html><head><title>Loopback page</title></head><body>hello</body></html>");
    auto view = Ashframe::CreateWindowedWebView();
    if (!view) GTEST_SKIP() << "built without WebKitGTK";
    std::vector<std::string> seen;
    view->onPageStarted = [&](const std::string& url) { seen.push_back("started " + url); };
    view->onPageFinished = [&](int status, const std::string& url) { seen.push_back("finished " + std::to_string(status) + " " + url); };
    std::string lastError;
    view->onPageErrorReceived = [&](int, const std::string& m) {
        seen.push_back("error");
        lastError = m;
    };
    auto await = [&](size_t n) {
        for (int i = 0; i < 3000 && seen.size() < n; ++i) {
            view->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen.size() >= n;
    };

    const std::string url = server.Url() + "/page.html";
    view->Load(url);
    view->Show(false, 0, 0.4f);
    ASSERT_TRUE(await(2));
    EXPECT_EQ(seen, (std::vector<std::string>{"started " + url, "finished 200 " + url})) << lastError;
    // The title is told on its own and may come a little after the load ends on a busy machine.
    for (int i = 0; i < 3000 && view->Title().empty(); ++i) {
        view->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(view->Title(), "Loopback page");
    EXPECT_TRUE(view->Visible());

    seen.clear();
    view->Load("file:///etc/hostname");
    EXPECT_EQ(seen, (std::vector<std::string>{"error"})) << "only http and https open";
    view->Hide(false, 0, 0.4f);
    EXPECT_FALSE(view->Visible());
#endif
}

}  // namespace
}  // namespace platformtest
