#pragma once
// The command that hands the socket link's received messages to the scripts.

#include "app/message.h"

namespace Ashframe {

/// Registered under "DispatchMessage" by the start-up command.
class SocketCommand : public ControllerCommand {
public:
    void Execute(const Message& /*message*/) override {}
};

}  // namespace Ashframe
