#pragma once
// A headless tool-panel scene: a 720 x 1280 null screen, a World on the virtual clock, injected
// input, the render system, an event system, and a tool root (an overlay canvas at scale 1) that
// built-in templates from the source tree's content/builtin are instantiated under.

#include <gtest/gtest.h>

#include <string>

#include "base/unattended.h"
#include "base/util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/template_asset.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "panels/waiting.h"

namespace paneltest {

inline const std::string kBuiltin = std::string(ASH_SOURCE_DIR) + "/content/builtin";

/// Registers the UI and tool panel components once per process.
inline void RegisterAll() {
    static const bool done = [] {
        ash::RegisterUIComponents();
        RegisterToolPanelComponents();
        return true;
    }();
    (void)done;
}

class PanelScene : public ::testing::Test {
protected:
    PanelScene() {
        RegisterAll();
        device.Get().NullInfo()->SetScreen(720, 1280, 320);
        ash::BuiltinResources::Instance().SetRoot(kBuiltin);
        events = ash::SceneObject::Create("EventSystem")->AddComponent<ash::EventSystem>();
        toolRoot = ash::CreateUIObject("ToolUI");
        toolRoot->AddComponent<ash::Canvas>();
        toolRoot->AddComponent<ash::GraphicRaycaster>();
    }
    ~PanelScene() override {
        Ashframe::SetAutoConfirmDialogs(false);
        ash::BuiltinResources::Instance().SetRoot("");
    }

    /// A copy of the built-in template at `path` under the tool root, named `name`.
    ash::SceneObject* Builtin(const std::string& path, const std::string& name) {
        auto tpl = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>(path);
        if (!tpl) {
            ADD_FAILURE() << "no built-in template " << path;
            return nullptr;
        }
        ash::SceneObject* o = tpl->Instantiate(toolRoot);
        o->SetName(name);
        return o;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    /// Steps frames until `seconds` of game time have passed since now.
    void Seconds(double seconds) {
        const double end = ash::Time::timeAsDouble() + seconds;
        while (ash::Time::timeAsDouble() < end - 1e-9) world.Step();
    }

    /// Screen position (pixels, bottom-left origin) of the centre of `obj`'s rectangle.
    static ash::Vector2 CentreOf(const ash::SceneObject* obj) {
        auto* rt = dynamic_cast<ash::RectTransform*>(obj->transform());
        ash::Vector3 w[4];
        rt->GetWorldCorners(w);
        const ash::Vector3 c = ash::ScreenProjector::Overlay().Project((w[0] + w[2]) * 0.5f);
        return {c.x, c.y};
    }
    /// A finger tap at `p` (down and up within one frame), then one frame.
    void Tap(ash::Vector2 p) {
        input.InjectTouch(0, ash::TouchPhase::Began, p);
        world.Step();
        input.InjectTouch(0, ash::TouchPhase::Ended, p);
        world.Step();
    }
    void TapObject(const ash::SceneObject* obj) { Tap(CentreOf(obj)); }

    static bool Active(const ash::SceneObject* o) { return o && o->activeInHierarchy(); }

    ash::ScopedDevice device;
    ash::World world;
    ash::InputSystem input{world};
    ash::RenderSystem render{world};
    ash::EventSystem* events = nullptr;
    ash::SceneObject* toolRoot = nullptr;
};

}  // namespace paneltest
