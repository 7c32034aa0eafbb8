/*
 * Asks the current device anew on each call and keeps no copy, so switching devices needs no
 * update here.
 */
#include "engine/render/screen.h"

#include <algorithm>

#include "engine/device/device.h"

namespace ash {

int Screen::width() { return std::max(1, Device::Current().Info().ScreenWidth()); }
int Screen::height() { return std::max(1, Device::Current().Info().ScreenHeight()); }
float Screen::dpi() { return Device::Current().Info().ScreenDpi(); }

}  // namespace ash
