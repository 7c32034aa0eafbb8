/*
 * Maps one SDL event at a time to zero, one or two InputEvents appended to the caller's list.
 * Translate picks the case by event type and leans on ToScreen for mouse positions, MapKey for
 * keys and FingerId for touches. SetSizes has to run first and again after a resize, since both
 * position conversions use the stored scales and drawable height. The mouse and real fingers
 * compete for touch 0: mouseTouch_ and fingers_ together record who holds it, and each side checks
 * the other before claiming it.
 */
#include "engine/input/sdl_input.h"

#include <SDL.h>

#include <algorithm>

namespace ash {

// Sizes are raised to at least 1, so a window reporting zero cannot cause a division by zero here
// or in ToWindow. An 800x600 window with a 1600x1200 drawable gives a scale of 2 on both axes.
void SdlInputTranslator::SetSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight) {
    windowWidth = std::max(1, windowWidth), windowHeight = std::max(1, windowHeight);
    drawableWidth_ = std::max(1, drawableWidth), drawableHeight_ = std::max(1, drawableHeight);
    sx_ = float(drawableWidth_) / float(windowWidth);
    sy_ = float(drawableHeight_) / float(windowHeight);
}

// With a drawable height of 1200 and a scale of 2, window y 0 becomes 1199 and y 599 becomes 1.
Vector2 SdlInputTranslator::ToScreen(float x, float y) const {
    // The centre of the pointed-at pixel, counted from the bottom.
    return {(x + 0.5f) * sx_, float(drawableHeight_) - (y + 0.5f) * sy_};
}

// Works on edges, so there is no half-pixel shift as in ToScreen. The top edge on screen, yMax,
// becomes the window y: with height 1200 and scale 2, y 100 and height 40 give (1200 - 140) / 2 =
// 530 and height 20.
Rect SdlInputTranslator::ToWindow(const Rect& r) const {
    return {r.x / sx_, (float(drawableHeight_) - r.yMax()) / sy_, r.width / sx_, r.height / sy_};
}

KeyCode SdlInputTranslator::MapKey(int32_t k) {
    switch (k) {
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: return KeyCode::Escape;
        case SDLK_DELETE: return KeyCode::Delete;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return KeyCode::LeftShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return KeyCode::LeftControl;
        default: break;
    }
    // Stops before 127, which the switch has already handled as Delete. 'A' (65) becomes 'a' (97);
    // codes outside ASCII end up as None.
    if (k >= 32 && k < 127) return KeyCode(k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k);
    return KeyCode::None;
}

// Returns the id already held by this finger. For an unknown finger it claims a new one if
// allocate is set, otherwise it returns -1 and leaves the map alone.
int SdlInputTranslator::FingerId(int64_t sdlFinger, bool allocate) {
    if (auto it = fingers_.find(sdlFinger); it != fingers_.end()) return it->second;
    if (!allocate) return -1;
    // Finds the smallest free id: with 0 and 2 in use the next finger gets 1. The loop ends
    // because the map is finite.
    for (int id = 0;; ++id) {
        if (id == 0 && mouseTouch_) continue;
        bool used = false;
        for (const auto& [k, v] : fingers_) used = used || v == id;
        if (!used) return fingers_[sdlFinger] = id;
    }
}

// True means the event was recognised as input, even if nothing was appended; dropped events
// return true as well.
bool SdlInputTranslator::Translate(const SDL_Event& e, std::vector<InputEvent>& out) {
    InputEvent ev;
    switch (e.type) {
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) return true;  // made up from a touch
            ev.kind = InputEvent::Kind::MouseMove;
            ev.position = ToScreen(float(e.motion.x), float(e.motion.y));
            out.push_back(ev);
            // The mouse event was copied into the list, so ev can be reused; the touch keeps its
            // position.
            if (mouseTouch_) {
                ev.kind = InputEvent::Kind::Touch;
                ev.id = 0;
                ev.phase = TouchPhase::Moved;
                out.push_back(ev);
            }
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) return true;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            int button = -1;
            if (e.button.button == SDL_BUTTON_LEFT) button = 0;
            else if (e.button.button == SDL_BUTTON_RIGHT) button = 1;
            else if (e.button.button == SDL_BUTTON_MIDDLE) button = 2;
            // Other buttons count as handled but produce nothing.
            if (button < 0) return true;
            ev.kind = InputEvent::Kind::MouseButton;
            ev.id = button;
            ev.down = down;
            ev.position = ToScreen(float(e.button.x), float(e.button.y));
            out.push_back(ev);
            if (button == 0) {
                bool taken = false;
                // If a finger already holds id 0, the press stays a plain mouse button event.
                // mouseTouch_ then remains false, so the matching release sends no Ended for a
                // touch the mouse never began.
                for (const auto& [k, v] : fingers_) taken = taken || v == 0;
                if (down && !mouseTouch_ && !taken) {
                    mouseTouch_ = true;
                    ev.kind = InputEvent::Kind::Touch;
                    ev.id = 0;
                    ev.phase = TouchPhase::Began;
                    out.push_back(ev);
                } else if (!down && mouseTouch_) {
                    mouseTouch_ = false;
                    ev.kind = InputEvent::Kind::Touch;
                    ev.id = 0;
                    ev.phase = TouchPhase::Ended;
                    out.push_back(ev);
                }
            }
            return true;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
            // Flipped scrolling arrives with its signs reversed; multiplying by -1 restores the
            // usual direction.
            const float k = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            ev.kind = InputEvent::Kind::MouseWheel;
            ev.position = {float(e.wheel.x) * k, float(e.wheel.y) * k};
            out.push_back(ev);
            return true;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Only a finger going down may claim an id, so a stray motion or release cannot create
            // a touch.
            const int id = FingerId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (id < 0) return true;  // a finger that went down before the window saw it
            ev.kind = InputEvent::Kind::Touch;
            ev.id = id;
            ev.phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                       : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                : TouchPhase::Moved;
            // Finger positions are 0..1 of the window, y down.
            ev.position = {e.tfinger.x * float(drawableWidth_), (1.0f - e.tfinger.y) * float(drawableHeight_)};
            out.push_back(ev);
            // Released only after the Ended event has its id; the next finger down may then reuse
            // it.
            if (e.type == SDL_FINGERUP) fingers_.erase(e.tfinger.fingerId);
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const KeyCode code = MapKey(e.key.keysym.sym);
            if (code == KeyCode::None) return true;
            ev.kind = InputEvent::Kind::Key;
            ev.id = int(code);
            ev.down = e.type == SDL_KEYDOWN;
            ev.repeat = e.key.repeat != 0;  // held keys stay held; the repeat is counted
            out.push_back(ev);
            return true;
        }
        case SDL_TEXTINPUT:
            ev.kind = InputEvent::Kind::Text;
            ev.text = e.text.text;
            out.push_back(ev);
            return true;
        case SDL_TEXTEDITING:
            ev.kind = InputEvent::Kind::Composition;
            // An empty string is passed on too, which lets the composition be cleared.
            ev.text = e.edit.text;
            out.push_back(ev);
            return true;
        default: return false;
    }
}

}  // namespace ash
