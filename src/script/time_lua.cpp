// Script binding of frame time and application control: CaskEngine.Time, CaskEngine.Application.

#include "engine/core/time.h"
#include "script/bind/bind.h"

namespace {
// Tags for the static-only classes (never instantiated).
struct TimeApi {};
struct ApplicationApi {};
}  // namespace

ASH_BIND_MODULE(EngineTime) {
    using ash::Time;
    using ash::bind::Scope;
    // Accessors are registered as functions, not values, so a read asks the engine's clock for its
    // current figure. The entries with a second function, timeScale, fixedDeltaTime and
    // maximumDeltaTime, can be assigned; the others are given no setter.
    reg.Class<TimeApi>("CaskEngine.Time", Scope::NamespaceOnly)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("time", &Time::time)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("fixedTime", &Time::fixedTime)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime, &Time::SetFixedDeltaTime)
        .StaticProperty("maximumDeltaTime", &Time::maximumDeltaTime, &Time::SetMaximumDeltaTime);
    // Bound on its own tag type, which keeps these entries apart from those of Time. Both take a
    // setter, and an assigned value goes to the engine as it is, with no range check here.
    reg.Class<ApplicationApi>("CaskEngine.Application", Scope::NamespaceOnly)
        .StaticProperty("targetFrameRate", &ash::Application::targetFrameRate, &ash::Application::SetTargetFrameRate)
        .StaticProperty("sleepTimeout", &ash::Application::sleepTimeout, &ash::Application::SetSleepTimeout);
}
