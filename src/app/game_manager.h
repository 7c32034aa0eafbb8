#pragma once
// The game manager: the client's boot flow.

#include "app/manager.h"

namespace Ashframe {

/// The boot flow: package check, extraction, update, resource start-up and script start.
/// Registered as "GameManager" by the start-up command. It keeps its scene object across scene
/// loads.
class GameManager : public Manager {
    ASH_COMPONENT(GameManager)
public:
    void Awake() override;
};

}  // namespace Ashframe
