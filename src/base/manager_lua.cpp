// Script binding of the component bases: Ashframe.Base, Manager and View.

#include "base/manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(Manager) {
    using namespace Ashframe;
    reg.Class<Base, ash::Behaviour>("Ashframe.Base");
    reg.Class<Manager, Base>("Ashframe.Manager");
    reg.Class<View, Base>("Ashframe.View")
        // From scripts a message carries a name, a text body and a type.
        .Method("OnMessage", [](View& v, std::string name, std::optional<std::string> body, std::optional<std::string> type) {
            std::any b;
            if (body) b = std::move(*body);
            v.OnMessage(Message(std::move(name), std::move(b), type.value_or("")));
        });
}
