#pragma once
// The download worker thread and its request queue.

#include "app/manager.h"

namespace Ashframe {

/// The download worker thread and its request queue. Registered as "ThreadManager" by the start-up command.
class ThreadManager : public Manager {
    ASH_COMPONENT(ThreadManager)
};

}  // namespace Ashframe
