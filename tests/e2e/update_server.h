#pragma once
// The update server of the end-to-end tests: the tests' static HTTP/1.1 server on 127.0.0.1,
// serving one folder at the root of BaseUrl() the way any static server serves ashpack's
// update-server output (the query string is ignored). It records every file request and can cut
// chosen files short on purpose: the full Content-Length is promised, half the bytes are sent,
// then the connection is closed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../engine/net/loopback_server.h"
#include "e2e_support.h"

namespace e2e {

class UpdateServer {
public:
    explicit UpdateServer(const fs::path& folder) : server_(folder.string()) {}

    /// The base URL to give the client: "http://127.0.0.1:<port>/files/".
    std::string BaseUrl() const { return server_.Url("/files/"); }
    /// The next `times` requests of `path` (e.g. "/Android/AssetBundles_2022_64/lua/x.cask3d")
    /// are cut short.
    void CutShort(const std::string& path, int times) { server_.CutShort(path, times); }
    /// Requests of `path` from now on send it at about `bytesPerSecond`.
    void Dribble(const std::string& path, int bytesPerSecond) { server_.Dribble(path, bytesPerSecond); }
    /// The paths requested so far (below the base URL, query strings removed), in order.
    std::vector<std::string> Requests() const { return server_.FileRequests(); }
    int RequestCount(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.FileRequests()) n += r == path ? 1 : 0;
        return n;
    }

private:
    nettest::LoopbackServer server_;
};

/// A loopback port where nothing listens (bound and released at once).
inline int UnusedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace e2e
