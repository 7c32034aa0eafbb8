#pragma once
// The socket link to the game server.

#include "app/manager.h"

namespace Ashframe {

/// The socket link to the game server. Registered as "NetworkManager" by the start-up command.
class NetworkManager : public Manager {
    ASH_COMPONENT(NetworkManager)
};

}  // namespace Ashframe
