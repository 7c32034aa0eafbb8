// Script binding of the particle systems:
//
//   local ps = effect:GetComponent("ParticleSystem")
//   ps:Play() ; ps:Stop() ; ps:Stop(true, 0)         -- 0 stops and clears, 1 stops emitting
//   ps:Simulate(0.5) ; if ps.isPlaying then ... end ; print(ps.particleCount)
//   ps.duration = 2 ; ps.loop = false ; ps.startColor = CaskEngine.Color.New(1, 0, 0, 1)

#include "engine/particles/particle_system.h"
#include "script/bind/bind.h"

// Gives scripts a flat view of the particle system and its renderer. Playback calls are registered
// once per argument count, and the shorter forms leave the omitted arguments to the C++
// declaration. Settings are read from and written straight into the system's main and emission
// modules, so a script never handles those modules itself. Start values and the emission rate hold
// more than a plain number: a read condenses them to one value and a write replaces the whole
// setting, so writing back what was read need not restore it.
ASH_BIND_MODULE(EngineParticles) {
    using namespace ash;
    using bind::Scope;

    // State such as isPlaying, particleCount and time is registered without a setter. Scripts
    // change it through Play, Stop, Pause, Clear and Simulate.
    reg.Class<ParticleSystem, Behaviour>("CaskEngine.ParticleSystem", Scope::NamespaceOnly)
        .Method("Play", [](ParticleSystem& p) { p.Play(); })
        .Method("Play", [](ParticleSystem& p, bool withChildren) { p.Play(withChildren); })
        .Method("Stop", [](ParticleSystem& p) { p.Stop(); })
        .Method("Stop", [](ParticleSystem& p, bool withChildren) { p.Stop(withChildren); })
        .Method("Stop", [](ParticleSystem& p, bool withChildren, int behavior) {
            // Only 0 selects clearing. Every other number, be it 1, 2 or -1, falls through to
            // StopEmitting, so an unexpected code takes the milder branch.
            p.Stop(withChildren, behavior == 0 ? ParticleStopBehavior::StopEmittingAndClear : ParticleStopBehavior::StopEmitting);
        })
        .Method("Pause", [](ParticleSystem& p) { p.Pause(); })
        .Method("Pause", [](ParticleSystem& p, bool withChildren) { p.Pause(withChildren); })
        .Method("Clear", [](ParticleSystem& p) { p.Clear(); })
        .Method("Clear", [](ParticleSystem& p, bool withChildren) { p.Clear(withChildren); })
        .Method("Simulate", [](ParticleSystem& p, float t) { p.Simulate(t); })
        .Method("Simulate", [](ParticleSystem& p, float t, bool withChildren) { p.Simulate(t, withChildren); })
        .Method("Simulate",
                [](ParticleSystem& p, float t, bool withChildren, bool restart) { p.Simulate(t, withChildren, restart); })
        .Method("IsAlive", &ParticleSystem::IsAlive)
        .Property("isPlaying", &ParticleSystem::isPlaying)
        .Property("isPaused", &ParticleSystem::isPaused)
        .Property("isStopped", &ParticleSystem::isStopped)
        .Property("isEmitting", &ParticleSystem::isEmitting)
        .Property("particleCount", &ParticleSystem::particleCount)
        .Property("time", &ParticleSystem::time)
        // The main module's plain values, flat on the system.
        .Property("duration", [](const ParticleSystem& p) { return p.main.duration; },
                  [](ParticleSystem& p, float v) { p.main.duration = v; })
        .Property("loop", [](const ParticleSystem& p) { return p.main.loop; }, [](ParticleSystem& p, bool v) { p.main.loop = v; })
        .Property("playOnAwake", [](const ParticleSystem& p) { return p.main.playOnAwake; },
                  [](ParticleSystem& p, bool v) { p.main.playOnAwake = v; })
        .Property("simulationSpeed", [](const ParticleSystem& p) { return p.main.simulationSpeed; },
                  [](ParticleSystem& p, float v) { p.main.simulationSpeed = v; })
        .Property("maxParticles", [](const ParticleSystem& p) { return p.main.maxParticles; },
                  [](ParticleSystem& p, int v) { p.main.maxParticles = v; })
        .Property("startColor", [](const ParticleSystem& p) { return p.main.startColor.Evaluate(0); },
                  [](ParticleSystem& p, Color c) { p.main.startColor = MinMaxGradient(c); })
        .Property("startLifetime", [](const ParticleSystem& p) { return p.main.startLifetime.MaxValue(); },
                  [](ParticleSystem& p, float v) { p.main.startLifetime = v; })
        .Property("startSpeed", [](const ParticleSystem& p) { return p.main.startSpeed.MaxValue(); },
                  [](ParticleSystem& p, float v) { p.main.startSpeed = v; })
        .Property("startSize", [](const ParticleSystem& p) { return p.main.startSize.MaxValue(); },
                  [](ParticleSystem& p, float v) { p.main.startSize = v; })
        .Property("emissionRate", [](const ParticleSystem& p) { return p.emission.rateOverTime.MaxValue(); },
                  [](ParticleSystem& p, float v) { p.emission.rateOverTime = v; })
        .Property("randomSeed", [](const ParticleSystem& p) { return double(p.main.randomSeed); },
                  [](ParticleSystem& p, double v) {
                      // The seed travels as a double, which holds every 32-bit value exactly.
                      // Going through int64_t first lets a negative number wrap in a defined way,
                      // where a direct cast from a negative double to uint32_t would be undefined:
                      // -1 becomes 4294967295, and 7.9 is cut to 7.
                      p.main.randomSeed = uint32_t(int64_t(v));
                      // Choosing a seed also turns automatic seeding off, so the two settings have
                      // to change together. No property here turns it on again.
                      p.main.useAutoRandomSeed = false;
                  });
    // Shares the base RenderComponent with the sprite and text renderers, so sorting members are
    // not repeated here. Both enums cross as plain integers and are cast without a range check, so
    // a script must pass the number of an existing enumerator.
    reg.Class<ParticleSystemRenderer, RenderComponent>("CaskEngine.ParticleSystemRenderer", Scope::NamespaceOnly)
        .Field("color", &ParticleSystemRenderer::color)
        .Field("lengthScale", &ParticleSystemRenderer::lengthScale)
        .Field("velocityScale", &ParticleSystemRenderer::velocityScale)
        .Property("renderMode", [](const ParticleSystemRenderer& r) { return int(r.renderMode); },
                  [](ParticleSystemRenderer& r, int m) { r.renderMode = static_cast<ParticleRenderMode>(m); })
        .Property("blend", [](const ParticleSystemRenderer& r) { return int(r.blend); },
                  [](ParticleSystemRenderer& r, int b) { r.blend = static_cast<ParticleBlend>(b); });
}
