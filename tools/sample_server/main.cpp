// sample_server: the game server of the sample game (content/sample), for local runs and tests.
//
//   sample_server [--host 127.0.0.1] [--port 0] [--port-file FILE] [--notice TEXT]
//
// Speaks the client's frame format (16-bit big-endian length, 16-bit big-endian id, payload) and
// answers the sample scripts' messages (see sample_protocol.h and docs/sample.md). Logs every
// message on stdout. SIGINT and SIGTERM stop it cleanly with exit status 0.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sample_server.h"

namespace {

// Writes the port through a temporary file and a rename, so a reader never sees half a number.
bool WritePortFile(const std::string& path, uint16_t port) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << "\n";
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"sample_server: the sample game's server (login, ping, city) on one TCP port", "sample_server"};
    sample::ServerOptions options;
    std::string portFile;
    app.add_option("--host", options.host, "address to listen on")->capture_default_str();
    app.add_option("--port", options.port, "port to listen on; 0 picks a free one")->capture_default_str();
    app.add_option("--port-file", portFile, "write the bound port to this file once listening");
    app.add_option("--notice", options.notice, "text sent with every login reply")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        asio::io_context io;
        sample::SampleServer server(io, options);
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](std::error_code ec, int signo) {
            if (ec) return;
            server.Log(std::string("stopping on ") + (signo == SIGINT ? "SIGINT" : "SIGTERM"));
            server.Stop();
        });
        server.Log("listening on " + options.host + ":" + std::to_string(server.port()));
        if (!portFile.empty() && !WritePortFile(portFile, server.port())) {
            std::fprintf(stderr, "sample_server: cannot write %s\n", portFile.c_str());
            return 1;
        }
        io.run();
        server.Log("stopped");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
