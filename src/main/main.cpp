// ashclient: the game client executable.

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "app/client_options.h"
#include "app/client_runner.h"
#include "ashpack/dev_package.h"

namespace {
void onSignal(int) { Ashframe::RequestClientQuit(); }
}  // namespace

int main(int argc, char** argv) {
    // Script print and the client's own lines stay in order when both streams go to one file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Ashframe::ParsedCommandLine parsed = Ashframe::ParseCommandLine(argc, argv);
    if (!parsed.options) {
        std::fputs(parsed.output.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    Ashframe::ClientOptions options = *parsed.options;
    // --dev DIR without a package: the folder's content is packed here, each start, and run.
    if (!options.devDir.empty() && !options.packageGiven) {
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::path(options.devDir) / "bundles", ec)) {
            ashpack::DevPackage dev = ashpack::PackDevContent(options.devDir, options.dataDir);
            if (!dev.ok) {
                std::fprintf(stderr, "ashclient: --dev: %s\n", dev.message.c_str());
                return Ashframe::kExitBootFailed;
            }
            if (!dev.message.empty()) std::fprintf(stderr, "ashclient: --dev: %s\n", dev.message.c_str());
            std::fprintf(stderr, "ashclient: --dev: content of %s packed into %s%s\n", options.devDir.c_str(),
                         dev.contentDir.c_str(), dev.reextract ? " (changed: extracted again)" : "");
            options.packageDir = dev.contentDir;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return Ashframe::RunClient(options);
}
