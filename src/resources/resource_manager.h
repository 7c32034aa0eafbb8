#pragma once
// The asset bundle resource manager.

#include "app/manager.h"

namespace Ashframe {

/// The asset bundle resource manager. Registered as "ResourceManager" by the start-up command.
class ResourceManager : public Manager {
    ASH_COMPONENT(ResourceManager)
};

}  // namespace Ashframe
