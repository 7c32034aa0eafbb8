/*
 * Keeps the quit flag, the exit flag and the exit status in atomics that the request functions set
 * and the runner polls, plus a plain bool for the boot hold.
 */
#include "base/run_state.h"

#include <atomic>

namespace Ashframe {
namespace {
std::atomic<bool> g_quit{false};
std::atomic<bool> g_exitRequested{false};
std::atomic<int> g_exitStatus{0};
bool g_holdBootFlow = false;
}  // namespace

void RequestClientQuit() { g_quit.store(true); }

void RequestClientExit(int status) {
    // The status is stored before the flag, so a reader that sees the flag also finds this status.
    g_exitStatus.store(status);
    g_exitRequested.store(true);
    g_quit.store(true);
}

bool BootFlowHeldBack() { return g_holdBootFlow; }

void ResetRunState(bool holdBootFlow) {
    g_quit.store(false);
    g_exitRequested.store(false);
    g_exitStatus.store(0);
    g_holdBootFlow = holdBootFlow;
}

void ReleaseBootHold() { g_holdBootFlow = false; }

bool ClientQuitRequested() { return g_quit.load(); }

bool ClientExitRequested(int* status) {
    if (!g_exitRequested.load()) return false;
    if (status) *status = g_exitStatus.load();
    return true;
}

}  // namespace Ashframe
