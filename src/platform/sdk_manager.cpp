#include "platform/sdk_manager.h"

#include "engine/core/scene_object.h"
#include "ui/panel_manager.h"

namespace Ashframe {

void SDKManager::ShowExit() {
    if (channelExitDialog) {
        channelExitDialog();
        return;
    }
    if (PanelManager* panels = PanelMgr()) panels->ShowQuit();
}

}  // namespace Ashframe
