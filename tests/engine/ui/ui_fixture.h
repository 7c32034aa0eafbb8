#pragma once
// A headless UI scene for tests: a World on a fixed-size null screen, injected input, the
// render system with the null renderer, an event system and helpers to build widgets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace ash::test {

class UIScene {
public:
    explicit UIScene(int w = 720, int h = 1280) {
        device.Get().NullInfo()->SetScreen(w, h, 320);
        events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    }

    /// A root overlay canvas (scale 1) with a raycaster.
    Canvas* MakeCanvas(const std::string& name, int order = 0, const std::string& layer = "Default") {
        SceneObject* o = CreateUIObject(name);
        auto* c = o->AddComponent<Canvas>();
        c->sortingOrder = order;
        c->SetSortingLayerName(layer);
        o->AddComponent<GraphicRaycaster>();
        return c;
    }

    /// An image `w` x `h` whose centre is at (x, y) pixels from the parent's centre.
    Image* MakeImage(const std::string& name, SceneObject* parent, float x, float y, float w, float h,
                     Color color = Color::white()) {
        SceneObject* o = CreateUIObject(name, parent);
        auto* rt = dynamic_cast<RectTransform*>(o->transform());
        rt->SetSizeDelta({w, h});
        rt->SetAnchoredPosition({x, y});
        auto* img = o->AddComponent<Image>();
        img->color = color;
        return img;
    }

    /// The name of the object the topmost graphic under a screen point belongs to ("" for none).
    std::string HitAt(Vector2 p) {
        RaycastResult r = events->RaycastTop(p);
        return r.valid() ? r.gameObject->GetName() : std::string();
    }

    void Tap(Vector2 p, int finger = 0) {
        input.InjectTouch(finger, TouchPhase::Began, p);
        input.InjectTouch(finger, TouchPhase::Ended, p);
    }

    ScopedDevice device;
    World world;
    InputSystem input{world};
    RenderSystem render{world};
    EventSystem* events = nullptr;
};

/// Screen centre of a 720 x 1280 screen.
inline constexpr Vector2 kCentre{360, 640};

}  // namespace ash::test
