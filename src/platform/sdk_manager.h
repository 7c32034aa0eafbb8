#pragma once
// The bridge to the distribution channel's login SDK.

#include "app/manager.h"

namespace Ashframe {

/// The bridge to the distribution channel's login SDK. Registered as "SDK" by the start-up command.
class SDKManager : public Manager {
    ASH_COMPONENT(SDKManager)
};

}  // namespace Ashframe
