#pragma once
// The control channel (ashclient --control PATH): a local Unix socket for tests, bots and tools.
// Each line a client writes is one JSON command; each is answered with one JSON line:
//
//   {"cmd": "tap", "x": 180, "y": 320}                    -> {"ok": true}
//   {"cmd": "call", "function": "Game.Status", "args": []} -> {"ok": true, "results": ["offline"]}
//   {"cmd": "nope"}                                       -> {"ok": false, "error": "unknown command ..."}
//
// The socket is the owner's only (mode 0600, and peers of another user are refused). Commands
// are checked before anything runs: coordinates inside the screen, key names from a fixed list,
// a call names a global function (dotted names only, never code to evaluate) with plain values,
// a screenshot is a plain file name written below the data folder. docs/boot.md lists them all.
//
// Threading: main thread; the client runner polls it once per frame (non-blocking).

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Ashframe {

class ControlChannel {
public:
    /// Where "screenshot" writes its files (created when needed).
    explicit ControlChannel(std::string screenshotDir);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    /// Listens on `path`. Refuses (false, with `error`) a path that exists and is not a socket, or
    /// a socket another process still listens on; a stale socket file is replaced.
    bool Open(const std::string& path, std::string* error);
    /// Accepts clients, reads their lines and answers them. Non-blocking.
    void Poll();

    /// Runs one command line and returns its answer (also what Poll does with each line).
    nlohmann::json Handle(const std::string& line);

    /// The longest command line accepted, in bytes; a longer one closes that connection.
    static constexpr size_t kMaxLine = 64 * 1024;
    /// Clients served at once; more are refused.
    static constexpr size_t kMaxClients = 8;

private:
    struct Client {
        int fd = -1;
        std::string in, out;
    };
    nlohmann::json Run(const nlohmann::json& cmd);
    void Close(Client& c);

    std::string screenshotDir_;
    std::string path_;
    int listen_ = -1;
    std::vector<Client> clients_;
};

}  // namespace Ashframe
