// Template fields of the particle components: each module is one field holding a JSON object of
// the module's own fields; keys left out keep their defaults (docs/formats.md).

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/particles/particle_system.h"

namespace ash {
namespace {

using Json = nlohmann::json;

/// Reads or writes one module through its Visit list.
struct Reader {
    // Held by reference, so the JSON object and the refs must outlive the Reader. Read in the
    // traits has already made sure that j is an object.
    const Json& j;
    const FieldRefs& refs;
    template <class T>
    void operator()(const char* key, T& v) const {
        // A missing key leaves v as it was, so a default survives only if the caller passes in a
        // freshly built module.
        if (auto it = j.find(key); it != j.end()) {
            try {
                // The field type's own FieldTraits does the conversion; for a module type that
                // means a new Reader one level down.
                FieldTraits<T>::Read(v, *it, refs);
            } catch (const std::exception& e) {
                // Each level puts its key in front of the message, so a bad value deep in a
                // template names its path: an error inside a burst passes through here again and
                // starts with "bursts: ". Fields read before the throw keep their new values.
                throw std::invalid_argument(std::string(key) + ": " + e.what());
            }
        }
    }
    // Accepts an enumerator's name or its number, the two forms Writer::Enum can produce. Names
    // must match exactly, including case.
    template <class E>
    void Enum(const char* key, E& v, std::initializer_list<std::pair<const char*, E>> names) const {
        auto it = j.find(key);
        if (it == j.end()) return;
        // A number stands for the enumerator's own value, so 1 for simulationSpace gives World.
        // This ties saved numbers to the values in the enum declarations.
        if (it->is_number_integer()) {
            v = static_cast<E>(it->get<int>());
            return;
        }
        if (it->is_string())
            for (const auto& [n, e] : names)
                if (*it == n) {
                    v = e;
                    return;
                }
        // Reached by a string that is not in the list and by every other kind of value, such as
        // null, true or 1.0, which the JSON library does not count as an integer.
        throw std::invalid_argument(std::string(key) + ": unknown value " + it->dump());
    }
};

// Has the same two entry points as Reader, so a single Visit list serves both directions and the
// keys read are the keys written.
struct Writer {
    Json& j;
    const FieldRefs& refs;
    template <class T>
    void operator()(const char* key, T& v) const {
        // Written even when the value equals its default, so a saved module is complete and keeps
        // its look if a default changes later.
        j[key] = FieldTraits<T>::Write(v, refs);
    }
    template <class E>
    void Enum(const char* key, E& v, std::initializer_list<std::pair<const char*, E>> names) const {
        for (const auto& [n, e] : names)
            if (e == v) {
                j[key] = n;
                return;
            }
        // A value without a name goes out as its number, which Reader::Enum takes back unchanged.
        j[key] = static_cast<int>(v);
    }
};

// The strings in the Visit lists are the template format. Reader looks up only these keys, so
// after a rename the old key in existing templates is passed over without an error and the field
// keeps its default.
template <class F>
void Visit(ParticleSystem::MainModule& m, F& f) {
    f("duration", m.duration);
    f("loop", m.loop);
    f("prewarm", m.prewarm);
    f("startDelay", m.startDelay);
    f("startLifetime", m.startLifetime);
    f("startSpeed", m.startSpeed);
    f("startSize", m.startSize);
    f("startRotation", m.startRotation);
    f("startColor", m.startColor);
    f("gravityModifier", m.gravityModifier);
    // The nested braces take no part in template deduction, so the enum type comes from the field
    // alone and a list with another enum's values does not compile.
    f.Enum("simulationSpace", m.simulationSpace,
           {{"Local", ParticleSimulationSpace::Local}, {"World", ParticleSimulationSpace::World}});
    f("simulationSpeed", m.simulationSpeed);
    f("maxParticles", m.maxParticles);
    f("playOnAwake", m.playOnAwake);
    f.Enum("scalingMode", m.scalingMode,
           {{"Hierarchy", ParticleScalingMode::Hierarchy}, {"Local", ParticleScalingMode::Local}, {"Shape", ParticleScalingMode::Shape}});
    f("useAutoRandomSeed", m.useAutoRandomSeed);
    f("randomSeed", m.randomSeed);
}
// On a fresh Burst, time 1, cycles 3 and interval 0.5 give bursts of the default 30 particles at
// 1, 1.5 and 2 seconds into the cycle, as far as the duration reaches.
template <class F>
void Visit(ParticleSystem::Burst& m, F& f) {
    f("time", m.time);
    f("count", m.count);
    f("cycles", m.cycles);
    f("interval", m.interval);
    f("probability", m.probability);
}
// Emission and shape start enabled, so a template has to switch them off explicitly; the modules
// after them start disabled.
template <class F>
void Visit(ParticleSystem::EmissionModule& m, F& f) {
    f("enabled", m.enabled);
    f("rateOverTime", m.rateOverTime);
    f("rateOverDistance", m.rateOverDistance);
    f("bursts", m.bursts);
}
template <class F>
void Visit(ParticleSystem::ShapeModule& m, F& f) {
    f("enabled", m.enabled);
    f.Enum("shapeType", m.shapeType,
           {{"Point", ParticleShapeType::Point}, {"Circle", ParticleShapeType::Circle}, {"Cone", ParticleShapeType::Cone},
            {"Box", ParticleShapeType::Box}, {"Edge", ParticleShapeType::Edge}, {"Sphere", ParticleShapeType::Sphere}});
    f("radius", m.radius);
    f("radiusThickness", m.radiusThickness);
    f("arc", m.arc);
    f("angle", m.angle);
    f("position", m.position);
    f("rotation", m.rotation);
    f("scale", m.scale);
    f("randomDirectionAmount", m.randomDirectionAmount);
}
// With only x given, the curve is stored but has no effect, because enabled keeps its default of
// false. The same holds for the modules below.
template <class F>
void Visit(ParticleSystem::VelocityOverLifetime& m, F& f) {
    f("enabled", m.enabled);
    f("x", m.x);
    f("y", m.y);
    f("z", m.z);
}
template <class F>
void Visit(ParticleSystem::LimitVelocityOverLifetime& m, F& f) {
    f("enabled", m.enabled);
    f("limit", m.limit);
    f("dampen", m.dampen);
    f("drag", m.drag);
}
template <class F>
void Visit(ParticleSystem::ForceOverLifetime& m, F& f) {
    f("enabled", m.enabled);
    f("x", m.x);
    f("y", m.y);
    f("z", m.z);
}
template <class F>
void Visit(ParticleSystem::ColorOverLifetime& m, F& f) {
    f("enabled", m.enabled);
    f("color", m.color);
}
template <class F>
void Visit(ParticleSystem::SizeOverLifetime& m, F& f) {
    f("enabled", m.enabled);
    f("size", m.size);
}
template <class F>
void Visit(ParticleSystem::RotationOverLifetime& m, F& f) {
    f("enabled", m.enabled);
    f("angularVelocity", m.angularVelocity);
}
// rowIndex counts from the top and matters only for SingleRow. It is stored as given; GetParticle
// clamps it to the existing rows when it picks a frame.
template <class F>
void Visit(ParticleSystem::TextureSheetAnimation& m, F& f) {
    f("enabled", m.enabled);
    f("tilesX", m.tilesX);
    f("tilesY", m.tilesY);
    f.Enum("animation", m.animation,
           {{"WholeSheet", ParticleSheetAnimation::WholeSheet}, {"SingleRow", ParticleSheetAnimation::SingleRow}});
    f("rowIndex", m.rowIndex);
    f("frameOverTime", m.frameOverTime);
    f("startFrame", m.startFrame);
    f("cycleCount", m.cycleCount);
}

}  // namespace

// The modules cross as JSON objects through their Visit lists.
#define ASH_MODULE_TRAITS(Type)                                                                 \
    template <>                                                                                 \
    struct FieldTraits<Type> {                                                                  \
        static constexpr bool kIsRef = false;                                                   \
        static Json Write(const Type& v, const FieldRefs& refs) {                               \
            Json j = Json::object();                                                            \
            Writer w{j, refs};                                                                  \
            Visit(const_cast<Type&>(v), w);                                                     \
            return j;                                                                           \
        }                                                                                       \
        static void Read(Type& v, const Json& j, const FieldRefs& refs) {                       \
            if (!j.is_object()) throw std::invalid_argument("expected an object of module fields"); \
            Reader r{j, refs};                                                                  \
            Visit(v, r);                                                                        \
        }                                                                                       \
    };
// A specialisation must be declared before the first use that would instantiate it. Burst
// therefore comes before EmissionModule, whose Visit list handles a vector of bursts, and the
// whole list comes before the registration below.
ASH_MODULE_TRAITS(ParticleSystem::MainModule)
ASH_MODULE_TRAITS(ParticleSystem::Burst)
ASH_MODULE_TRAITS(ParticleSystem::EmissionModule)
ASH_MODULE_TRAITS(ParticleSystem::ShapeModule)
ASH_MODULE_TRAITS(ParticleSystem::VelocityOverLifetime)
ASH_MODULE_TRAITS(ParticleSystem::LimitVelocityOverLifetime)
ASH_MODULE_TRAITS(ParticleSystem::ForceOverLifetime)
ASH_MODULE_TRAITS(ParticleSystem::ColorOverLifetime)
ASH_MODULE_TRAITS(ParticleSystem::SizeOverLifetime)
ASH_MODULE_TRAITS(ParticleSystem::RotationOverLifetime)
ASH_MODULE_TRAITS(ParticleSystem::TextureSheetAnimation)
#undef ASH_MODULE_TRAITS

void RegisterParticleComponents() {
    auto& reg = ComponentRegistry::Instance();
    // Each module is registered as one field and converted by its FieldTraits above. A new module
    // needs a Visit list, a traits line and an entry here.
    reg.Register<ParticleSystem>()
        .Field("main", &ParticleSystem::main)
        .Field("emission", &ParticleSystem::emission)
        .Field("shape", &ParticleSystem::shape)
        .Field("velocityOverLifetime", &ParticleSystem::velocityOverLifetime)
        .Field("limitVelocityOverLifetime", &ParticleSystem::limitVelocityOverLifetime)
        .Field("forceOverLifetime", &ParticleSystem::forceOverLifetime)
        .Field("colorOverLifetime", &ParticleSystem::colorOverLifetime)
        .Field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime)
        .Field("rotationOverLifetime", &ParticleSystem::rotationOverLifetime)
        .Field("textureSheetAnimation", &ParticleSystem::textureSheetAnimation);
    // The sorting members are not declared in ParticleSystemRenderer itself, so their addresses
    // are pointers to base class members; the value type is spelled out instead of being deduced
    // from them. The layer name goes through its setter. autoAdded_ is runtime state and is not
    // registered.
    reg.Register<ParticleSystemRenderer>()
        .Property<std::string>("sortingLayerName", &ParticleSystemRenderer::sortingLayerName,
                               &ParticleSystemRenderer::SetSortingLayerName)
        .Field<int>("sortingOrder", &ParticleSystemRenderer::sortingOrder)
        .Enum("renderMode", &ParticleSystemRenderer::renderMode,
              {{"Billboard", ParticleRenderMode::Billboard}, {"Stretch", ParticleRenderMode::Stretch}})
        .Field("lengthScale", &ParticleSystemRenderer::lengthScale)
        .Field("velocityScale", &ParticleSystemRenderer::velocityScale)
        .Enum("blend", &ParticleSystemRenderer::blend,
              {{"AlphaBlend", ParticleBlend::AlphaBlend}, {"Additive", ParticleBlend::Additive}, {"Grey", ParticleBlend::Grey}})
        .Field("sprite", &ParticleSystemRenderer::sprite)
        .Field("color", &ParticleSystemRenderer::color);
}

}  // namespace ash
