// Script binding of the engine's object base: CaskEngine.Object (name, Destroy).

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(EngineObject) {
    using ash::Object;
    using ash::bind::Scope;
    // Passing NamespaceOnly asks for the class under its CaskEngine name alone. Both Destroy
    // entries share one script name and differ only by the seconds argument, so their signatures
    // must stay distinguishable from the arguments a script passes.
    reg.Class<Object>("CaskEngine.Object", Scope::NamespaceOnly)
        .Property("name", [](const Object& o) { return o.GetName(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
        .Static("Destroy", [](Object& o) { ash::Destroy(&o); })
        .Static("Destroy", [](Object& o, float seconds) { ash::Destroy(&o, seconds); })
        .Static("DestroyImmediate", [](Object& o) { ash::DestroyImmediate(&o); })
        .Operator("__tostring", [](const Object& o) { return std::string(o.TypeName()) + ": " + o.GetName(); });
}
