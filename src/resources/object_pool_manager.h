#pragma once
// Named pools of reusable scene objects.

#include "app/manager.h"

namespace Ashframe {

/// Named pools of reusable scene objects. Registered as "ObjectPoolManager" by the start-up command.
class ObjectPoolManager : public Manager {
    ASH_COMPONENT(ObjectPoolManager)
};

}  // namespace Ashframe
