#pragma once
// The immediate-mode GUI: buttons, labels and text fields placed at pixel rectangles and
// declared anew every frame by components (GuiBehaviour::OnGUI). Pointer presses come from the
// InputSystem (the left mouse button, or the first touch); typed text and keys from it too.
//
//   class Panel : public ash::GuiBehaviour {
//       void OnGUI() override {
//           if (ash::Gui::Button({300, 100, 200, 50}, "Go")) Go();
//           name = ash::Gui::TextField({300, 200, 100, 50}, name);
//       }
//   };
//
// Rectangles are x, y, width, height in screen pixels from the top-left corner of the screen,
// y down. A button reports a click on the frame the pointer is released over it after being
// pressed on it. A text field takes the keyboard when pressed and gives it up on return,
// escape or a press elsewhere. Controls are identified by their owner and their order in its
// OnGUI, so a component must declare the same controls in the same order every frame.
//
// Every frame, in the LateUpdate phase, the GUI runs OnGUI of every active and enabled
// GuiBehaviour (in the order they were enabled); what they declare is drawn on top of
// everything else by the current RenderSystem (as its last overlay draws). Main thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/draw_list.h"

namespace ash {

class World;

/// How an element looks.
struct GuiStyle {
    int fontSize = 14;
    Color textColor = Color::white();
    /// Background fill; alpha 0 draws none.
    Color background{0.2f, 0.2f, 0.2f, 0.85f};
    /// Background while the pointer is pressed on the element (buttons) or it has the keyboard
    /// (text fields).
    Color activeBackground{0.35f, 0.35f, 0.35f, 0.95f};
    TextAnchor alignment = TextAnchor::MiddleCenter;
};

/// The styles of the element kinds.
struct GuiSkin {
    GuiStyle label{14, Color::white(), Color{0, 0, 0, 0}, Color{0, 0, 0, 0}, TextAnchor::UpperLeft};
    GuiStyle button;
    GuiStyle textField{14, Color::white(), Color{0.3f, 0.3f, 0.34f, 0.95f}, Color{0.22f, 0.24f, 0.45f, 0.95f},
                       TextAnchor::MiddleLeft};
};

/// What the GUI drew in the last frame (for the renderer and for tests).
struct GuiDrawItem {
    enum class Kind : uint8_t { Box, Text };
    Kind kind = Kind::Box;
    Rect rect;         ///< GUI pixels (top-left origin, y down)
    Color color;
    std::string text;  ///< texts only
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
};

/// A component that declares GUI elements every frame.
class GuiBehaviour : public Behaviour {
public:
    static constexpr const char* kTypeName = "GuiBehaviour";
    const char* TypeName() const override { return kTypeName; }

    /// Declares this frame's elements through Gui. Called once per frame while active and enabled.
    virtual void OnGUI() = 0;

    void OnEnable() override;
    void OnDisable() override;
};

/// The element calls, valid inside OnGUI (elsewhere they draw nothing and report nothing).
class Gui {
public:
    /// The styles the calls without a style use (changeable, like font sizes).
    static GuiSkin& skin();

    static void Label(const Rect& r, std::string_view text);
    static void Label(const Rect& r, std::string_view text, const GuiStyle& style);
    /// True on the frame the button is clicked.
    static bool Button(const Rect& r, std::string_view text);
    static bool Button(const Rect& r, std::string_view text, const GuiStyle& style);
    /// The field's text after this frame's editing.
    static std::string TextField(const Rect& r, const std::string& text);
    static std::string TextField(const Rect& r, const std::string& text, const GuiStyle& style);

    /// Whether a text field has the keyboard now.
    static bool HasKeyboardFocus();
    /// Converts an input position (pixels, bottom-left origin, y up) to GUI pixels.
    static Vector2 ScreenToGui(Vector2 screen);
    /// Converts a GUI rectangle to a screen rectangle (bottom-left origin, y up).
    static Rect GuiToScreen(const Rect& r);

    /// The elements drawn in the last GUI pass, in draw order.
    static const std::vector<GuiDrawItem>& LastFrame();
    /// Runs one GUI pass now (the LateUpdate hook does this every frame; tests may call it).
    static void RunPass();
    /// Appends the last pass's elements to `frame` as draws of the pass `passIndex` (the render
    /// system's overlay).
    static void EmitDraws(RenderFrame& frame, int passIndex);
};

}  // namespace ash
