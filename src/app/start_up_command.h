#pragma once
// The command that starts the client: registers the socket dispatch and adds every manager.

#include "base/message.h"

namespace Ashframe {

/// Registered under "StartUp" when the facade is created; runs once.
class StartUpCommand : public ControllerCommand {
public:
    /// Registers "DispatchMessage" and adds the twelve managers to "GameManager" in their fixed
    /// order (see kStartUpManagerOrder). Each gets Awake while it is added and Start on the next
    /// frame, in the same order.
    void Execute(const Message& message) override;
};

}  // namespace Ashframe
