// Script binding of the engine's value types: CaskEngine.Vector2, Vector3 and Quaternion.
// Values cross by copy: changing a field changes that copy only (assign it back to a property).

#include "engine/core/math.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(EngineMath) {
    using ash::Quaternion;
    using ash::Vector2;
    using ash::Vector3;
    using ash::bind::Scope;
    // __mul is registered twice because Lua calls the same metamethod whichever side the vector is
    // on: v * 2 arrives as (v, 2) and 2 * v as (2, v). There is no __div, so scripts halve a
    // vector with v * 0.5.
    reg.Class<Vector2>("CaskEngine.Vector2", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float>()
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y)
        .Property("magnitude", &Vector2::magnitude)
        .Static("Distance", &Vector2::Distance)
        .Static("Dot", [](Vector2 a, Vector2 b) { return Vector2::Dot(a, b); })
        .Static("Lerp", [](Vector2 a, Vector2 b, float t) { return Vector2::Lerp(a, b, t); })
        .Operator("__add", [](Vector2 a, Vector2 b) { return a + b; })
        .Operator("__sub", [](Vector2 a, Vector2 b) { return a - b; })
        .Operator("__mul", [](Vector2 a, float s) { return a * s; })
        .Operator("__mul", [](float s, Vector2 a) { return a * s; })
        .Operator("__unm", [](Vector2 a) { return -a; })
        .Operator("__eq", [](Vector2 a, Vector2 b) { return a == b; })
        .Operator("__tostring", [](Vector2 a) {
            // std::to_string writes six decimals, so (1, 2.5) reads "(1.000000, 2.500000)".
            return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ")";
        });
    // Accepts two numbers as well as three; z is then whatever the C++ two-argument constructor
    // sets. Distance, Dot and Lerp are bound for Vector2 only.
    reg.Class<Vector3>("CaskEngine.Vector3", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float>()
        .Constructor<float, float, float>()
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .Property("magnitude", &Vector3::magnitude)
        .Operator("__add", [](Vector3 a, Vector3 b) { return a + b; })
        .Operator("__sub", [](Vector3 a, Vector3 b) { return a - b; })
        .Operator("__mul", [](Vector3 a, float s) { return a * s; })
        .Operator("__mul", [](float s, Vector3 a) { return a * s; })
        .Operator("__unm", [](Vector3 a) { return -a; })
        .Operator("__eq", [](Vector3 a, Vector3 b) { return a == b; })
        .Operator("__tostring", [](Vector3 a) {
            // Six decimals again, so a component of 0.0000001 shows as 0.000000 though it is not
            // zero; compare with ==, not by text.
            return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.z) + ")";
        });
    // __mul takes two quaternions and nothing else, so rotating a vector with q * v is not
    // offered. The operands keep their order, which matters because quaternion products do not
    // commute. No __tostring is bound; scripts print the fields themselves.
    reg.Class<Quaternion>("CaskEngine.Quaternion", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .Property("eulerAngles", &Quaternion::eulerAngles)
        .Static("Euler", [](float x, float y, float z) { return Quaternion::Euler(x, y, z); })
        .Static("AngleAxis", &Quaternion::AngleAxis)
        .Operator("__mul", [](Quaternion a, Quaternion b) { return a * b; })
        .Operator("__eq", [](Quaternion a, Quaternion b) { return a == b; });
}
