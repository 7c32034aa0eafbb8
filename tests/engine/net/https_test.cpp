// HTTPS against real TLS servers on loopback, with certificates made for the test. Verification
// (the openssl command-line server): an unknown issuer and a wrong host name are refused; a CA
// file from the settings makes a private issuer trusted. HTTP/2 (nghttpd, from nghttp2-server):
// several files at once travel as streams of one connection.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "engine/net/loopback_server.h"

// Runs a TLS server as a child process and fetches from it with the client. MakeCert writes a key
// and a self-signed certificate into a temporary directory, TlsServer starts a program with them
// and waits for its port to answer, and a client given the same certificate as its CA file can
// then connect. The HTTP/2 test also reads the server's log, which it does only after stopping the
// server. `environ` hands the test's environment on to the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A TLS server program on a free loopback port; `argsFor` gives its command line for a port.
// Its output goes to `log`.
class TlsServer {
public:
    // The openssl command-line server, answering every request with a status page.
    TlsServer(const std::string& cert, const std::string& key)
        : TlsServer([&](const std::string& port) {
              return std::vector<std::string>{"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + port,
                                              "-cert", cert, "-key", key, "-www"};
          }) {}

    TlsServer(const std::function<std::vector<std::string>(const std::string&)>& argsFor,
              const std::string& log = "/dev/null") {
        const std::string url = nettest::UnreachableUrl();
        port_ = url.substr(url.rfind(':') + 1, url.rfind('/') - url.rfind(':') - 1);
        std::vector<std::string> args = argsFor(port_);
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
        // The list has to end with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ at 0, which skips the wait below and makes running() false.
        if (posix_spawnp(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        // Ready once something accepts on the port.
        ash::HttpClient probe;
        // At most 200 tries with 20 ms between them, so a refused port is given about four
        // seconds. After that the constructor simply returns, and the test's own request shows the
        // failure.
        for (int i = 0; i < 200 && pid_; ++i) {
            ash::HttpResult r = probe.Fetch({.url = "http://127.0.0.1:" + port_ + "/", .totalTimeoutMs = 200});
            // The probe speaks plain HTTP to a TLS port, so it is not expected to succeed: any
            // error other than a failed connection shows that the server is listening. The missing
            // first letter lets the search match both "Connect" and "connect".
            if (r.error.find("onnect") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~TlsServer() { Stop(); }
    // Waiting for the child after the signal reaps it and means its log is no longer being
    // written. Clearing pid_ makes a second call do nothing, as when the destructor runs after an
    // explicit Stop; the old number might by then belong to another process.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    // Tells that the spawn succeeded and Stop has not been called, not that the child is still
    // alive.
    bool running() const { return pid_ > 0; }
    std::string Url() const { return "https://127.0.0.1:" + port_ + "/"; }

private:
    pid_t pid_ = 0;
    std::string port_;
};

// The certificate signs itself, so the same .pem serves as the server's certificate and as the
// client's CA file. `san` is the host name or address it is valid for, and `name` also names the
// two files. The parts are joined into one shell command, so they must contain no spaces.
bool MakeCert(const std::string& dir, const std::string& name, const std::string& san) {
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=" +
                            name + " -addext subjectAltName=" + san + " -keyout " + dir + "/" + name + ".key -out " + dir +
                            "/" + name + ".pem >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

TEST(HttpsTest, VerifiesIssuerAndHostName) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    std::string tmpl = (fs::temp_directory_path() / "ash-https-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    ASSERT_TRUE(MakeCert(dir, "good", "IP:127.0.0.1"));
    ASSERT_TRUE(MakeCert(dir, "other", "DNS:other.example"));

    {
        TlsServer server(dir + "/good.pem", dir + "/good.key");
        ASSERT_TRUE(server.running());
        ash::HttpClient plain;
        ash::HttpResult r = plain.Fetch({.url = server.Url()});
        EXPECT_FALSE(r.ok()) << "a self-made issuer is not trusted by default";
        EXPECT_TRUE(r.networkError) << r.error;
        // The error must come from TLS; a server that was merely unreachable would fail without
        // this word.
        EXPECT_NE(r.error.find("SSL"), std::string::npos) << r.error;

        // Same server and same certificate: only the CA file differs from the refused request
        // above.
        ash::HttpClient trusting({.caFile = dir + "/good.pem"});
        r = trusting.Fetch({.url = server.Url()});
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
    }
    {
        TlsServer server(dir + "/other.pem", dir + "/other.key");
        ASSERT_TRUE(server.running());
        // The issuer is trusted here, which leaves the host name as the only reason to refuse: the
        // certificate names other.example and the request goes to the loopback address.
        ash::HttpClient trusting({.caFile = dir + "/other.pem"});
        ash::HttpResult r = trusting.Fetch({.url = server.Url()});
        EXPECT_FALSE(r.ok()) << "a certificate for another host name is refused";
        EXPECT_TRUE(r.networkError) << r.error;
        EXPECT_NE(r.error.find("SSL"), std::string::npos) << r.error;
    }
    fs::remove_all(dir);
}

// True when `program` is on the PATH (also where it lives for root only, /usr/sbin).
bool HavePeer(const std::string& program) {
    return std::system(("PATH=\"$PATH:/usr/sbin:/sbin\" command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(HttpsTest, SeveralFilesTravelAsStreamsOfOneHttp2Connection) {
    if (!HavePeer("nghttpd")) {
        // CI installs it (scripts/install-deps.sh): there a missing server is a failure.
        if (std::getenv("ASH_CI")) FAIL() << "nghttpd is missing (Debian package nghttp2-server)";
        GTEST_SKIP() << "no nghttpd (Debian package nghttp2-server)";
    }
    std::string tmpl = (fs::temp_directory_path() / "ash-h2-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    ASSERT_TRUE(MakeCert(dir, "good", "IP:127.0.0.1"));
    fs::create_directories(dir + "/docs");
    constexpr int kFiles = 12;
    std::vector<std::string> bodies;
    for (int i = 0; i < kFiles; ++i) {
        // Sizes from a few bytes to a few frames' worth, one over the large-body threshold.
        std::string b(i == kFiles - 1 ? (5 << 20) + 7 : 37 + i * 20011, '\0');
        // The factor i + 3 gives each file its own pattern, so bytes that strayed from one stream
        // into another would show. The shifted term changes the pattern every 2048 bytes, which
        // exposes blocks out of place.
        for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>(k * (i + 3) + (k >> 11));
        std::ofstream(dir + "/docs/f" + std::to_string(i) + ".bin", std::ios::binary) << b;
        bodies.push_back(std::move(b));
    }
    const std::string log = dir + "/nghttpd.log";
    std::string nghttpd = "nghttpd";
    // The spawn searches only the PATH, while HavePeer also accepts /usr/sbin, so the full path is
    // needed when the plain name is not found.
    if (std::system("command -v nghttpd >/dev/null 2>&1") != 0) nghttpd = "/usr/sbin/nghttpd";
    TlsServer server(
        [&](const std::string& port) {
            return std::vector<std::string>{nghttpd, "-v", "-a", "127.0.0.1", "-d", dir + "/docs", port,
                                            dir + "/good.key", dir + "/good.pem"};
        },
        log);
    ASSERT_TRUE(server.running());

    ash::HttpClient client({.caFile = dir + "/good.pem"});
    std::vector<std::shared_ptr<ash::HttpTransfer>> transfers;
    for (int i = 0; i < kFiles; ++i) {
        ash::HttpRequest r{.url = server.Url() + "f" + std::to_string(i) + ".bin", .hashBody = true};
        // Odd files go to disk and even ones stay in memory, so both kinds of body share the
        // connection. The last, largest file is number 11 and goes to disk.
        if (i % 2) r.outFile = dir + "/out/f" + std::to_string(i) + ".bin";
        // All requests are sent before the first Wait; waiting inside this loop would run them one
        // after another and prove nothing about shared streams.
        transfers.push_back(client.Send(std::move(r)));
    }
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        transfers[i]->Wait();
        const ash::HttpResult& r = transfers[i]->result();
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.md5Hex.size(), 32u);
        const std::string got = i % 2 ? [&] {
            std::ifstream in(dir + "/out/f" + std::to_string(i) + ".bin", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }()
                                      : r.body;
        EXPECT_TRUE(got == bodies[i]) << "file " << i << " differs from what was served";
    }
    // The log is read only after the server has exited.
    server.Stop();

    // The server's log names the connection ("[id=N]") and stream of every request it received.
    std::ifstream in(log);
    // The first group is the connection and the second the stream: a line such as "[id=1] recv
    // (stream_id=13) :path: /f4.bin" gives 1 and 13. The constructor's probe asks for no such
    // file, so its connection is not counted.
    const std::regex request(R"(^\[id=(\d+)\].*recv \(stream_id=(\d+)\) :path: /f\d+\.bin)");
    std::set<std::string> connections, streams;
    int requests = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, request)) continue;
        ++requests;
        connections.insert(m[1]);
        streams.insert(m[2]);
    }
    EXPECT_EQ(requests, kFiles) << "the requests went over HTTP/2";
    EXPECT_EQ(connections.size(), 1u) << "transfers started together share one connection";
    // Twelve different stream numbers, so no two requests were logged under the same one.
    EXPECT_EQ(streams.size(), static_cast<size_t>(kFiles));
    fs::remove_all(dir);
}

}  // namespace
