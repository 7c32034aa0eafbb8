#pragma once
// Pointer, touch and key input.
//
// The InputSystem owns this frame's input state. Its backend delivers raw events (a window, or
// the injection queue that tests and headless runs use); the system applies them at the start of
// every frame in the World's Input phase, so the whole frame sees one consistent state:
//
//   ash::World world;
//   ash::InputSystem input(world);            // null backend: events come from Inject*
//   input.InjectTouch(0, ash::TouchPhase::Began, {100, 200});
//   world.Step();                             // Input::touchCount() == 1 during this frame
//
// Positions are screen pixels with the origin at the bottom-left corner, y up.
// Threading: main thread only; a backend that reads events on another thread must queue them
// and hand them over from Poll().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace ash {

class World;

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

/// One finger on the screen during this frame.
struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;  ///< movement since the previous frame, pixels
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
};

/// Key codes: printable ASCII keys use their lower-case character code.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Delete = 127,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Home = 278,
    End = 279,
    LeftShift = 304,
    LeftControl = 306,
    Mouse0 = 323,  ///< the left mouse button as a key
};

/// A raw event as a backend reports it.
struct InputEvent {
    enum class Kind : uint8_t { Touch, MouseMove, MouseButton, MouseWheel, Key, Text, Composition };
    Kind kind = Kind::Touch;
    int id = 0;              ///< finger id, mouse button (0 left, 1 right, 2 middle) or key code
    TouchPhase phase = TouchPhase::Began;  ///< touches
    bool down = false;       ///< mouse buttons and keys
    bool repeat = false;     ///< keys: the system's repeat of a key held down (no edge)
    Vector2 position;        ///< touches and mouse; wheel: scroll delta
    std::string text;        ///< typed text (UTF-8); Composition: the text being composed (IME)
};

/// Where raw events come from. The null backend is the injection queue of the InputSystem.
class InputBackend {
public:
    virtual ~InputBackend() = default;
    /// Appends the events that arrived since the last call, in order.
    virtual void Poll(std::vector<InputEvent>& out) = 0;
};

/// The input state of the current frame. One system is current at a time (the most recently
/// constructed); it hooks itself into the World's Input phase and unhooks when destroyed.
class InputSystem {
public:
    /// `backend` may be null: then only injected events arrive.
    explicit InputSystem(World& world, std::unique_ptr<InputBackend> backend = nullptr);
    ~InputSystem();
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    /// The current system, or null.
    static InputSystem* Current();

    // ---- injection (tests, headless runs, replay); applied at the next Input phase ---------
    void InjectTouch(int fingerId, TouchPhase phase, Vector2 position);
    void InjectMouseMove(Vector2 position);
    void InjectMouseButton(int button, bool down, Vector2 position);
    void InjectMouseWheel(Vector2 delta);
    void InjectKey(KeyCode key, bool down);
    /// The system's key repeat for a key held down (seen by GetKeyPresses, not GetKeyDown).
    void InjectKeyRepeat(KeyCode key);
    void InjectText(std::string_view utf8);
    void Inject(InputEvent e) { queue_.push_back(std::move(e)); }

    // ---- gestures for probes and tools: touches of finger 0, seen over the following frames ---
    /// A press and a release at `position` (seen in two frames: a click).
    void Tap(Vector2 position);
    /// A finger down at `position`, held until Release.
    void Press(Vector2 position);
    /// A finger down at `from`, `steps` moves (at least 1) to `to`, then up at `to`.
    void Drag(Vector2 from, Vector2 to, int steps);
    /// The finger of Press leaves the screen at `position`.
    void Release(Vector2 position);
    /// A key pressed and released.
    void PressKey(KeyCode key);

    /// Applies queued events now (the Input phase hook calls this; tests outside a World loop
    /// may call it directly). Per-frame edges (down, up, deltas) start afresh on each call.
    void BeginFrame();

    // ---- state -------------------------------------------------------------------------------
    const std::vector<Touch>& touches() const { return touches_; }
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;
    Vector2 mousePosition() const { return mouse_; }
    /// Set once the mouse has reported anything (touch-only devices never do).
    bool mousePresent() const { return mousePresent_; }
    Vector2 mouseScrollDelta() const { return wheel_; }
    bool GetKey(KeyCode key) const;
    bool GetKeyDown(KeyCode key) const;
    bool GetKeyUp(KeyCode key) const;
    /// Times the key went down this frame: its press plus the system's repeats while it is held.
    /// Text editing reads this (a held Backspace keeps deleting); GetKeyDown sees the press only.
    int GetKeyPresses(KeyCode key) const;
    bool anyKey() const;
    /// Text typed during this frame (UTF-8).
    const std::string& inputString() const { return text_; }
    /// Text an input method is composing and has not committed yet ("" when none). Kept across
    /// frames until the next composition event or committed text.
    const std::string& compositionString() const { return composition_; }

    /// Where the focused text field's caret is (screen pixels), for the input method's candidate
    /// window; set by the focused InputField every frame, cleared when it loses focus. A window
    /// backend moves the candidate window there.
    void SetTextInputRect(std::optional<Rect> rect) { textInputRect_ = rect; }
    const std::optional<Rect>& textInputRect() const { return textInputRect_; }

private:
    struct KeyState {
        int code;
        bool held, down, up;
        int repeats = 0;
    };
    KeyState* FindKey(int code);
    const KeyState* FindKey(int code) const;

    World& world_;
    std::unique_ptr<InputBackend> backend_;
    InputSystem* previous_ = nullptr;
    uint64_t hook_ = 0;
    std::vector<InputEvent> queue_, batch_;
    std::vector<Touch> touches_;
    std::vector<KeyState> keys_;
    bool mouseHeld_[3] = {}, mouseDown_[3] = {}, mouseUp_[3] = {};
    Vector2 mouse_, wheel_;
    bool mousePresent_ = false;
    std::string text_;
    std::string composition_;
    std::optional<Rect> textInputRect_;
};

/// The key of a name: "escape", "return" (or "enter"), "backspace", "tab", "space", "delete",
/// "up", "down", "left", "right", "home", "end", "shift", "control", or one printable character
/// ("a", "7"; letters in either case). nullopt for anything else.
std::optional<KeyCode> KeyCodeFromName(std::string_view name);

/// Static read access to the current InputSystem; every query answers "nothing pressed" when
/// there is none.
class Input {
public:
    static int touchCount();
    /// The i-th touch of this frame; a default touch when out of range.
    static Touch GetTouch(int i);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector3 mousePosition();
    static Vector2 mouseScrollDelta();
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool anyKey();
    static std::string inputString();
};

}  // namespace ash
