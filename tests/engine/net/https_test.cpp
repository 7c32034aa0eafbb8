// HTTPS verification against a real TLS server on loopback (the openssl command-line server with
// a certificate made for the test): an unknown issuer and a wrong host name are refused; a CA
// file from the settings makes a private issuer trusted.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "engine/net/loopback_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TlsServer {
public:
    TlsServer(const std::string& cert, const std::string& key) {
        const std::string url = nettest::UnreachableUrl();
        port_ = url.substr(url.rfind(':') + 1, url.rfind('/') - url.rfind(':') - 1);
        std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + port_,
                                         "-cert", cert, "-key", key, "-www"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "openssl", &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        // Ready once something accepts on the port.
        ash::HttpClient probe;
        for (int i = 0; i < 200 && pid_; ++i) {
            ash::HttpResult r = probe.Fetch({.url = "http://127.0.0.1:" + port_ + "/", .totalTimeoutMs = 200});
            if (r.error.find("onnect") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~TlsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    std::string Url() const { return "https://127.0.0.1:" + port_ + "/"; }

private:
    pid_t pid_ = 0;
    std::string port_;
};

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
        EXPECT_NE(r.error.find("SSL"), std::string::npos) << r.error;

        ash::HttpClient trusting({.caFile = dir + "/good.pem"});
        r = trusting.Fetch({.url = server.Url()});
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
    }
    {
        TlsServer server(dir + "/other.pem", dir + "/other.key");
        ASSERT_TRUE(server.running());
        ash::HttpClient trusting({.caFile = dir + "/other.pem"});
        ash::HttpResult r = trusting.Fetch({.url = server.Url()});
        EXPECT_FALSE(r.ok()) << "a certificate for another host name is refused";
        EXPECT_TRUE(r.networkError) << r.error;
        EXPECT_NE(r.error.find("SSL"), std::string::npos) << r.error;
    }
    fs::remove_all(dir);
}

}  // namespace
