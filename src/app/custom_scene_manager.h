#pragma once
// The scene flow: moves between scenes through the loading screen.

#include "app/manager.h"

namespace Ashframe {

/// The scene flow: moves between scenes through the loading screen. Registered as "CustomSceneManager" by the start-up command.
class CustomSceneManager : public Manager {
    ASH_COMPONENT(CustomSceneManager)
};

}  // namespace Ashframe
