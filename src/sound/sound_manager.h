#pragma once
// The sound manager: background music and effects with stored volumes.

#include "app/manager.h"

namespace Ashframe {

/// The sound manager: background music and effects with stored volumes. Registered as "SoundManager" by the start-up command.
class SoundManager : public Manager {
    ASH_COMPONENT(SoundManager)
};

}  // namespace Ashframe
