/*
 * Builds the object tree that the panel manager later finds by path, and registers the component
 * types its templates use. BuildUiLayout looks up each part by name and creates only what is
 * missing, so a call on a complete tree adds nothing. The object names are a contract with the
 * paths in PanelManager, such as "GameManager/UGUI/UIROOT". Registration is a separate step that
 * does not touch the tree.
 */
#include "ui/ui_layout.h"

#include <string>

#include "effects/material_effects.h"
#include "engine/core/component_registry.h"
#include "engine/core/layers.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_layers.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "panels/waiting.h"
#include "ui/lua_behaviour.h"
#include "ui/motion_blur_effects.h"
#include "ui/widgets/widget_register.h"

namespace Ashframe {
namespace {

// Tool panels draw over every panel (panels count up from -20000 by 5 per show); the common mask
// sits between the two.
constexpr int kToolSortingOrder = 10000;
// From -20000 in steps of 5, panels reach 9000 after 5800 shows without a restart of the count
// (29000 / 5).
constexpr int kMaskSortingOrder = 9000;

// A direct child named `name`, or nullptr (objects being destroyed do not count).
ash::SceneObject* ChildNamed(ash::SceneObject* parent, const std::string& name) {
    for (int i = 0; i < parent->childCount(); ++i) {
        ash::SceneObject* c = parent->GetChild(i);
        // An object being destroyed can still be in the child list; returning it would hand out a
        // part that is about to vanish, so the caller creates a new one instead.
        if (c->GetName() == name && !c->isDestroying()) return c;
    }
    return nullptr;
}

// Finds or creates. The layer is set on a new object only, and is needed because the UI camera
// draws nothing but that layer.
ash::SceneObject* UIChild(ash::SceneObject* parent, const std::string& name) {
    ash::SceneObject* o = ChildNamed(parent, name);
    if (o) return o;
    o = ash::CreateUIObject(name, parent);
    o->SetLayer(ash::Layers::kUI);
    return o;
}

// A screen-space canvas on the UI camera with a 720 x 1280 screen-size scaler and a raycaster.
void MakeScaledCanvas(ash::SceneObject* o, ash::Camera* camera, int sortingOrder) {
    // Each component is tested separately, so a half-built object gains just what it lacks. An
    // existing canvas keeps its own camera and sorting order.
    if (!o->GetComponent<ash::Canvas>()) {
        auto* canvas = o->AddComponent<ash::Canvas>();
        canvas->renderMode = ash::RenderMode::ScreenSpaceCamera;
        canvas->worldCamera = camera;
        canvas->SetSortingLayerName("UI");
        canvas->sortingOrder = sortingOrder;
    }
    if (!o->GetComponent<ash::CanvasScaler>()) {
        auto* scaler = o->AddComponent<ash::CanvasScaler>();
        scaler->uiScaleMode = ash::ScaleMode::ScaleWithScreenSize;
        scaler->referenceResolution = {720, 1280};
        scaler->matchWidthOrHeight = 0;
    }
    if (!o->GetComponent<ash::GraphicRaycaster>()) o->AddComponent<ash::GraphicRaycaster>();
}

}  // namespace

ash::SceneObject* BuildUiLayout(ash::SceneObject* gameManager) {
    if (!gameManager) return nullptr;
    // Must come before MakeScaledCanvas, which refers to the layer by name.
    if (!ash::SortingLayers::Exists("UI")) ash::SortingLayers::Add("UI");

    ash::SceneObject* ugui = ChildNamed(gameManager, "UGUI");
    if (!ugui) {
        ugui = ash::SceneObject::Create("UGUI", gameManager);
        ugui->SetLayer(ash::Layers::kUI);
    }

    ash::SceneObject* camObj = ChildNamed(ugui, "uicamera");
    if (!camObj) {
        camObj = ash::SceneObject::Create("uicamera", ugui);
        camObj->SetLayer(ash::Layers::kUI);
        camObj->transform()->SetLocalPosition({0, 0, -100});
    }
    // Tested apart from the object, so a "uicamera" without a camera still gets one. Both canvases
    // below need the pointer.
    auto* camera = camObj->GetComponent<ash::Camera>();
    if (!camera) {
        camera = camObj->AddComponent<ash::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 6.4f;
        camera->nearClipPlane = 0.3f;
        camera->farClipPlane = 1000;
        // A mask with a single bit set: a layer index of 5 would give 32.
        camera->cullingMask = 1u << ash::Layers::kUI;
        camera->clearFlags = ash::CameraClearFlags::Depth;
        camera->depth = 10;  // after the scene cameras
    }
    // The panel manager's motion blur (SetMotionBlurEffects) switches it on while it animates.
    if (!camObj->GetComponent<MotionBlurEffects>()) camObj->AddComponent<MotionBlurEffects>()->SetEnabled(false);

    // No canvas here, since each panel is given its own; tool panels share the one on ToolUI.
    UIChild(ugui, "UIROOT");
    MakeScaledCanvas(UIChild(ugui, "ToolUI"), camera, kToolSortingOrder);
    MakeScaledCanvas(UIChild(ugui, "commonMask"), camera, kMaskSortingOrder);

    // A child of that name blocks creation even when it is not the current event system, so no
    // second one appears.
    if (!ash::EventSystem::current() && !ChildNamed(ugui, "EventSystem"))
        ash::SceneObject::Create("EventSystem", ugui)->AddComponent<ash::EventSystem>();
    return ugui;
}

void RegisterPanelManagerComponents() {
    ash::RegisterUIComponents();
    RegisterWidgetComponents();
    ::RegisterToolPanelComponents();
    auto& reg = ash::ComponentRegistry::Instance();
    reg.Register<LuaBehaviour>();
    // Registered with its field so that a template can carry an Intensity value.
    reg.Register<MotionBlurEffects>().Field("Intensity", &MotionBlurEffects::Intensity);
    RegisterEffectComponents();
}

}  // namespace Ashframe
