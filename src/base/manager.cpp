#include "base/manager.h"

#include "base/facade.h"

namespace Ashframe {

// The typed accessors (LuaMgr, ResMgr, ...) know every manager: they are composition code and
// live in app/manager_accessors.cpp.

AppFacade& Base::facade() { return AppFacade::Instance(); }

void Base::RegisterMessage(View* view, const std::vector<std::string>& names) {
    facade().RegisterViewCommand(view, names);
}

void Base::RemoveMessage(View* view, const std::vector<std::string>& names) {
    facade().RemoveViewCommand(view, names);
}

void View::OnDestroy() {
    // Stale handles are skipped on delivery anyway; nothing to unregister eagerly.
}

}  // namespace Ashframe
