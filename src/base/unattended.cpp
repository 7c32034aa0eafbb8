/*
 * Holds the process-wide auto-confirm flag in a plain, unsynchronised bool, off by default.
 */
#include "base/unattended.h"

namespace Ashframe {

namespace {
bool g_autoConfirm = false;
}

bool AutoConfirmDialogs() { return g_autoConfirm; }
void SetAutoConfirmDialogs(bool on) { g_autoConfirm = on; }

}  // namespace Ashframe
