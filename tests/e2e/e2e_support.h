#pragma once
// Helpers of the end-to-end tests: temporary folders, real processes (run to the end or kept in
// the background), file reading and hashing.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ash-e2e-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

/// A child process with stdout and stderr going to files.
class Process {
public:
    Process(std::vector<std::string> argv, fs::path out, fs::path err) : out_(std::move(out)), err_(std::move(err)) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /// Waits for the end; after `limit` of wall-clock time the process is killed (a hung run
    /// must not hang the test program) and the result is 128 + SIGKILL. Returns the exit
    /// status, or 128 + the signal that ended it.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        if (pid_ <= 0) return status_;
        const auto until = std::chrono::steady_clock::now() + limit;
        int ws = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
            if (r == pid_) break;
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &ws, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return status_;
    }
    /// Sends `signo` and waits for the end.
    int Stop(int signo = SIGTERM) {
        if (pid_ > 0) ::kill(pid_, signo);
        return Wait(std::chrono::seconds(20));
    }
    std::string out() const { return ReadAll(out_); }
    std::string err() const { return ReadAll(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs `argv` to its end with outputs in files of `dir`.
inline RunResult RunToEnd(const std::vector<std::string>& argv, const fs::path& dir, const std::string& tag = "run") {
    Process p(argv, dir / (tag + ".out"), dir / (tag + ".err"));
    RunResult r;
    r.status = p.Wait();
    r.out = p.out();
    r.err = p.err();
    return r;
}

/// Waits until `path` holds a whole line (a port file) and returns its number; 0 after 10 s.
inline int ReadPortFile(const fs::path& path) {
    for (int i = 0; i < 1000; ++i) {
        std::string text = ReadAll(path);
        if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

/// Number of times `needle` occurs in `hay`.
inline size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

}  // namespace e2e
