#pragma once
// The panel manager: panels and tool panels under "GameManager/UGUI".

#include "app/manager.h"

namespace Ashframe {

/// The panel manager: panels and tool panels under "GameManager/UGUI". Registered as "PanelManager" by the start-up command.
class PanelManager : public Manager {
    ASH_COMPONENT(PanelManager)
};

}  // namespace Ashframe
