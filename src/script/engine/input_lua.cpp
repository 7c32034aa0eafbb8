// Script binding of the engine's input folder (engine/input): CaskEngine.Input, the input state of
// this frame and gestures for probe scripts, which click by position instead of through a
// widget's own Press:
//
//   CaskEngine.Input.Tap(180, 320)                 -- a click at screen pixels (origin bottom-left)
//   CaskEngine.Input.Drag(100, 300, 260, 300, 8)   -- from, to, number of moves
//   CaskEngine.Input.Key("escape") ; CaskEngine.Input.Text("guest")
//   if CaskEngine.Input.GetKeyDown("return") then ... end
//
// Gestures are seen from the next frame on; a gesture without a current input system is refused
// with a warning.

#include <string>

#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/input/input.h"
#include "script/bind/bind.h"

namespace {

struct InputApi {};

ash::InputSystem* System(const char* what) {
    ash::InputSystem* in = ash::InputSystem::Current();
    if (!in) ash::Log::Warning(std::string("CaskEngine.Input.") + what + ": no input system");
    return in;
}

ash::KeyCode KeyOf(const std::string& name, const char* what) {
    if (auto k = ash::KeyCodeFromName(name)) return *k;
    throw std::invalid_argument(std::string("CaskEngine.Input.") + what + ": unknown key \"" + name + "\"");
}

}  // namespace

ASH_BIND_MODULE(EngineInput) {
    using ash::Input;
    using ash::Vector2;
    using ash::bind::Scope;
    reg.Class<InputApi>("CaskEngine.Input", Scope::NamespaceOnly)
        .StaticProperty("touchCount", &Input::touchCount)
        .StaticProperty("mousePosition", &Input::mousePosition)
        .StaticProperty("anyKey", &Input::anyKey)
        .StaticProperty("inputString", &Input::inputString)
        .Static("GetMouseButton", &Input::GetMouseButton)
        .Static("GetMouseButtonDown", &Input::GetMouseButtonDown)
        .Static("GetMouseButtonUp", &Input::GetMouseButtonUp)
        .Static("GetKey", [](const std::string& key) { return Input::GetKey(KeyOf(key, "GetKey")); })
        .Static("GetKeyDown", [](const std::string& key) { return Input::GetKeyDown(KeyOf(key, "GetKeyDown")); })
        .Static("GetKeyUp", [](const std::string& key) { return Input::GetKeyUp(KeyOf(key, "GetKeyUp")); })
        .Static("Tap", [](float x, float y) {
            if (auto* in = System("Tap")) in->Tap(Vector2(x, y));
        })
        .Static("Press", [](float x, float y) {
            if (auto* in = System("Press")) in->Press(Vector2(x, y));
        })
        .Static("Release", [](float x, float y) {
            if (auto* in = System("Release")) in->Release(Vector2(x, y));
        })
        .Static("Drag", [](float x1, float y1, float x2, float y2) {
            if (auto* in = System("Drag")) in->Drag(Vector2(x1, y1), Vector2(x2, y2), 1);
        })
        .Static("Drag", [](float x1, float y1, float x2, float y2, int steps) {
            if (auto* in = System("Drag")) in->Drag(Vector2(x1, y1), Vector2(x2, y2), steps);
        })
        .Static("Key", [](const std::string& key) {
            const ash::KeyCode k = KeyOf(key, "Key");
            if (auto* in = System("Key")) in->PressKey(k);
        })
        .Static("Text", [](const std::string& text) {
            if (auto* in = System("Text")) in->InjectText(text);
        });
}
