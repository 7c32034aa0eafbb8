#pragma once
// Particle pieces shared by the software golden test and the GL comparison: a soft round dot
// and a seeded burst of such dots.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/particles/particle_system.h"

namespace ash::test {

// A soft round dot, 16 x 16, white with alpha falling off to the rim.
inline std::shared_ptr<Sprite> Dot() {
    auto t = std::make_shared<Texture>(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = (x + 0.5f - 8) / 8, dy = (y + 0.5f - 8) / 8;
            t->SetPixel(x, y, Color(1, 1, 1, std::clamp(1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f)));
        }
    return Sprite::Create(t);
}

// A seeded effect of dots at `pos` (a circle of radius 0.1 emitting 40 a second); `more` sets
// further modules before the effect starts.
inline ParticleSystem* DotEffect(const char* name, Vector3 pos, int order, ParticleBlend blend, Color start,
                                 uint32_t seed, const std::function<void(ParticleSystem&)>& more = {}) {
    SceneObject* o = SceneObject::Create(name);
    o->SetActive(false);
    o->transform()->SetPosition(pos);
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->main.useAutoRandomSeed = false;
    ps->main.randomSeed = seed;
    ps->main.startLifetime = MinMaxCurve::Range(0.6f, 1.0f);
    ps->main.startSpeed = MinMaxCurve::Range(0.2f, 0.5f);
    ps->main.startSize = MinMaxCurve::Range(0.08f, 0.2f);
    ps->main.startColor = start;
    ps->emission.rateOverTime = 40.0f;
    ps->shape.shapeType = ParticleShapeType::Circle;
    ps->shape.radius = 0.1f;
    if (more) more(*ps);
    auto* r = o->AddComponent<ParticleSystemRenderer>();
    r->sprite = Dot();
    r->blend = blend;
    r->sortingOrder = order;
    o->SetActive(true);
    return ps;
}

}  // namespace ash::test
