#include "script/socket_command.h"

#include "engine/core/log.h"
#include "script/network_manager.h"
#include "script/util_call.h"

namespace Ashframe {

void SocketCommand::Execute(const Message& message) {
    const SocketMessage* m = message.BodyAs<SocketMessage>();
    if (!m) {
        ash::Log::Warning("DispatchMessage: the message carries no socket event");
        return;
    }
    Util::CallMethod("Network", "OnSocket", m->first, m->second);
}

}  // namespace Ashframe
