#pragma once
// The shaped-mask scene drawn by the software golden test and the GL comparison: a round mask
// over a scrolled list (rows wider than the circle, labels), two round masks nested into a lens
// over a checker, the outer one hidden, and a plain rectangle mask (the clip-rectangle path).

#include <cmath>
#include <memory>
#include <string>

#include "../ui/ui_fixture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/graphic.h"

namespace ash::test {

// A disc with a soft rim: alpha 1 inside, fading to 0.2 over the last 3 pixels, 0 outside.
inline std::shared_ptr<Sprite> Disc(int n = 64) {
    auto t = std::make_shared<Texture>(n, n, Color(1, 1, 1, 0));
    const float c = n * 0.5f, r = n * 0.5f - 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            if (d <= r) t->SetPixel(x, y, Color(1, 1, 1, d < r - 3 ? 1.0f : 0.2f + 0.8f * (r - d) / 3));
        }
    return Sprite::Create(t);
}

inline std::shared_ptr<Texture> MaskChecker(int n, Color a, Color b, int cell) {
    auto t = std::make_shared<Texture>(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t->SetPixel(x, y, ((x / cell + y / cell) % 2) ? a : b);
    return t;
}

inline void MaskScene(UIScene& ui) {
    SceneObject* cam = SceneObject::Create("Main Camera");
    cam->transform()->SetPosition({0, 0, -10});
    auto* camera = cam->AddComponent<Camera>();
    camera->orthographic = true;
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = {0.12f, 0.14f, 0.2f, 1};
    SceneObject* root = ui.MakeCanvas("Hud", 0)->sceneObject();
    auto disc = Disc();

    // The round list: its rows and labels cut by the circle, the content scrolled 45 px up.
    Image* round = ui.MakeImage("round", root, -45, 0, 110, 110, Color(0.25f, 0.3f, 0.45f));
    round->sprite = disc;
    round->sceneObject()->AddComponent<Mask>();
    auto* scroll = round->sceneObject()->AddComponent<ScrollRect>();
    scroll->horizontal = false;
    SceneObject* contentObj = CreateUIObject("content", round->sceneObject());
    auto* content = dynamic_cast<RectTransform*>(contentObj->transform());
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, 180});
    content->SetAnchoredPosition({0, 45});
    scroll->content = content;
    for (int i = 0; i < 6; ++i) {
        const float y = 90 - 15 - 30.0f * float(i);
        ui.MakeImage("row" + std::to_string(i), contentObj, 0, y, 160, 26,
                     Color(0.9f - 0.12f * float(i), 0.35f + 0.1f * float(i), 0.3f));
        auto* lo = CreateUIObject("label", contentObj);
        auto* lrt = dynamic_cast<RectTransform*>(lo->transform());
        lrt->SetSizeDelta({150, 26});
        lrt->SetAnchoredPosition({0, y});
        auto* label = lo->AddComponent<Text>();
        label->text = "row " + std::to_string(i) + " of the list";
        label->fontSize = 13;
        label->alignment = TextAnchor::MiddleCenter;
        label->color = Color::white();
    }

    // The lens: a hidden round mask, a visible round mask inside it, a checker inside both.
    Image* outer = ui.MakeImage("outer", root, 55, 10, 80, 80);
    outer->sprite = disc;
    outer->sceneObject()->AddComponent<Mask>()->showMaskGraphic = false;
    Image* inner = ui.MakeImage("inner", outer->sceneObject(), 25, -25, 80, 80, Color(1, 0.9f, 0.4f, 0.5f));
    inner->sprite = disc;
    inner->sceneObject()->AddComponent<Mask>();
    Image* checker = ui.MakeImage("checker", inner->sceneObject(), -10, 10, 120, 120);
    checker->sprite = Sprite::Create(MaskChecker(30, Color(0.2f, 0.8f, 1), Color(0.1f, 0.2f, 0.6f), 5));

    // A plain rectangle mask: clipped by its rectangle alone.
    Image* box = ui.MakeImage("box", root, 70, -55, 40, 24, Color(0.3f, 0.3f, 0.3f));
    box->sceneObject()->AddComponent<Mask>();
    ui.MakeImage("wide", box->sceneObject(), 0, 0, 90, 10, Color(0.9f, 0.9f, 0.2f));
}

}  // namespace ash::test
