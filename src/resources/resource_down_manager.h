#pragma once
// The main-thread downloader the boot flow uses.

#include "app/manager.h"

namespace Ashframe {

/// The main-thread downloader the boot flow uses. Registered as "ResourceDownManager" by the start-up command.
class ResourceDownManager : public Manager {
    ASH_COMPONENT(ResourceDownManager)
};

}  // namespace Ashframe
