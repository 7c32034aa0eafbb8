#pragma once
// Turns SDL2 events into the input system's raw events.
//
//   - the left mouse button is also touch 0 (press, drag, release), so touch-driven UI works with
//     a mouse; the mouse buttons, position and wheel are reported as themselves too;
//   - real touches keep one finger id while down: the lowest id not in use (touch 0 while the
//     mouse is not holding it), like fingers on a phone; SDL's mouse events made up from touches
//     are dropped;
//   - keys become KeyCodes (printable keys as their lower-case character, arrows, modifiers),
//     the Android back key becomes Escape (the back-key path); the system's key repeat of a held
//     key is a repeat event (InputSystem::GetKeyPresses), never a new press;
//   - committed text (SDL_TEXTINPUT) is Text, the input method's composition (SDL_TEXTEDITING)
//     is Composition.
// Window positions (y down, window points) become screen pixels (y up, drawable pixels).

#include <cstdint>
#include <map>
#include <vector>

#include "engine/input/input.h"

union SDL_Event;

namespace ash {

class SdlInputTranslator {
public:
    /// Window size in points and drawable size in pixels (they differ on high-DPI screens).
    void SetSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight);
    /// Appends the input events `e` stands for; false when it is not an input event.
    bool Translate(const SDL_Event& e, std::vector<InputEvent>& out);
    /// The KeyCode for an SDL key code (None when there is none).
    static KeyCode MapKey(int32_t sdlKey);
    /// Screen pixels for a window position in points.
    Vector2 ToScreen(float x, float y) const;
    /// A window rectangle in points (top-left corner, y down) for a screen rectangle in pixels.
    Rect ToWindow(const Rect& screen) const;

private:
    int FingerId(int64_t sdlFinger, bool allocate);

    float sx_ = 1, sy_ = 1;
    int drawableHeight_ = 1;
    int drawableWidth_ = 1;
    bool mouseTouch_ = false;              // the left button holds touch 0
    std::map<int64_t, int> fingers_;       // SDL finger id -> our finger id
};

}  // namespace ash
