// ashclient: the game client executable.

#include <csignal>
#include <cstdio>

#include "app/client_options.h"
#include "app/client_runner.h"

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
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return Ashframe::RunClient(*parsed.options);
}
