#pragma once
// The bridge to the distribution channel's login SDK.

#include <functional>

#include "base/manager.h"

namespace Ashframe {

/// The bridge to the distribution channel's login SDK. Registered as "SDK" by the start-up command.
class SDKManager : public Manager {
    ASH_COMPONENT(SDKManager)
public:
    /// The channel SDK's own exit dialog, when the channel has one; unset (the default, and every
    /// desktop run) means it has none. Main thread.
    static inline std::function<void()> channelExitDialog;

    /// Shows the channel's exit dialog when it has one, otherwise the client's own quit dialog
    /// (the panel manager's "Tools_Quit"). The game manager calls it every frame the back key is
    /// held.
    void ShowExit();
};

}  // namespace Ashframe
