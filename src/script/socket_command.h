#pragma once
// The command that hands the socket link's received messages to the scripts.

#include "base/message.h"

namespace Ashframe {

/// Registered under "DispatchMessage" by the start-up command. Its message body is a
/// SocketMessage (id, byte buffer); it calls the script function Network.OnSocket(id, buffer).
/// A script error there is logged with its traceback and goes no further. Main thread.
class SocketCommand : public ControllerCommand {
public:
    void Execute(const Message& message) override;
};

}  // namespace Ashframe
