/*
 * Turns the component's build settings and the screen size into global configuration, then starts
 * the application facade.
 */
#include "app/main_component.h"

#include "base/facade.h"
#include "app/server_table.h"
#include "base/settings.h"
#include "engine/device/device.h"

namespace Ashframe {

void Main::Start() {
    ash::DeviceInfo& info = ash::Device::Current().Info();
    ApplyStartupConfiguration(*this, info.ScreenWidth(), info.ScreenHeight(), Settings::Current());
    // Comes last so that the addresses and flags are set before the facade starts anything that
    // reads them.
    AppFacade::Instance().StartUp();
}

}  // namespace Ashframe
