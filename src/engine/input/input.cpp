/*
 * Turns a stream of touch, mouse, key and text events into a per-frame state that the rest of the
 * program queries. The Inject calls and the helpers built on them just append to queue_.
 * BeginFrame, run by the World's Input phase hook, applies those events together with what the
 * backend polls, and the queries read the result until the next BeginFrame. The static Input
 * functions forward to the current system, held in g_current, and answer with zero, false or empty
 * values when there is none.
 */
#include "engine/input/input.h"

#include <algorithm>

#include "engine/core/world.h"

namespace ash {
namespace {
InputSystem* g_current = nullptr;
}  // namespace

// The new system becomes current and remembers the one it replaces. The hook captures this, so the
// object must keep its address while registered, and the World must outlive it because the
// destructor calls into world_.
InputSystem::InputSystem(World& world, std::unique_ptr<InputBackend> backend)
    : world_(world), backend_(std::move(backend)), previous_(g_current) {
    g_current = this;
    hook_ = world_.AddPhaseHook(Phase::Input, [this] { BeginFrame(); });
}

InputSystem::~InputSystem() {
    world_.RemovePhaseHook(hook_);
    // A system already covered by a newer one leaves the newer one current when it is destroyed.
    if (g_current == this) g_current = previous_;
}

InputSystem* InputSystem::Current() { return g_current; }

void InputSystem::InjectTouch(int fingerId, TouchPhase phase, Vector2 position) {
    InputEvent e;
    e.kind = InputEvent::Kind::Touch;
    e.id = fingerId;
    e.phase = phase;
    e.position = position;
    queue_.push_back(std::move(e));
}

void InputSystem::InjectMouseMove(Vector2 position) {
    InputEvent e;
    e.kind = InputEvent::Kind::MouseMove;
    e.position = position;
    queue_.push_back(std::move(e));
}

// The position travels with the button event and moves the pointer when applied, so no separate
// move has to be injected first.
void InputSystem::InjectMouseButton(int button, bool down, Vector2 position) {
    InputEvent e;
    e.kind = InputEvent::Kind::MouseButton;
    e.id = button;
    e.down = down;
    e.position = position;
    queue_.push_back(std::move(e));
}

void InputSystem::InjectMouseWheel(Vector2 delta) {
    InputEvent e;
    e.kind = InputEvent::Kind::MouseWheel;
    // For wheel events the position field carries the scroll delta.
    e.position = delta;
    queue_.push_back(std::move(e));
}

void InputSystem::InjectKey(KeyCode key, bool down) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.id = static_cast<int>(key);
    e.down = down;
    queue_.push_back(std::move(e));
}

// A repeat is a key-down flagged as repeat: it counts towards GetKeyPresses while the key is held
// but never sets the down state.
void InputSystem::InjectKeyRepeat(KeyCode key) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.id = static_cast<int>(key);
    e.down = true;
    e.repeat = true;
    queue_.push_back(std::move(e));
}

void InputSystem::InjectText(std::string_view utf8) {
    InputEvent e;
    e.kind = InputEvent::Kind::Text;
    e.text = std::string(utf8);
    queue_.push_back(std::move(e));
}

// Returns a pointer into keys_, valid until an entry is added or removed. Null means the key is
// neither held nor released this frame.
InputSystem::KeyState* InputSystem::FindKey(int code) {
    for (auto& k : keys_)
        if (k.code == code) return &k;
    return nullptr;
}
const InputSystem::KeyState* InputSystem::FindKey(int code) const {
    for (const auto& k : keys_)
        if (k.code == code) return &k;
    return nullptr;
}

void InputSystem::Tap(Vector2 position) {
    // The second edge of the same finger waits for the next frame (BeginFrame).
    InjectTouch(0, TouchPhase::Began, position);
    InjectTouch(0, TouchPhase::Ended, position);
}

// Shares finger 0 with Tap and Drag, so a Press while that finger is still down is ignored. The
// touch stays down until Release.
void InputSystem::Press(Vector2 position) { InjectTouch(0, TouchPhase::Began, position); }

// With 4 steps from x 0 to x 100 the moves land at 25, 50, 75 and 100. Starting from an empty
// queue, one frame shows Began at the start point; the next applies the moves and the Ended
// together, so that touch reports a delta of 100.
void InputSystem::Drag(Vector2 from, Vector2 to, int steps) {
    steps = std::max(1, steps);
    InjectTouch(0, TouchPhase::Began, from);
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        InjectTouch(0, TouchPhase::Moved, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    InjectTouch(0, TouchPhase::Ended, to);
}

void InputSystem::Release(Vector2 position) { InjectTouch(0, TouchPhase::Ended, position); }

// Two calls in a row queue down, up, down, up, which take four frames to play out because each
// frame accepts one edge per key.
void InputSystem::PressKey(KeyCode key) {
    InjectKey(key, true);
    InjectKey(key, false);
}

// Names are matched exactly and in lower case: "escape" is found, "Escape" gives nullopt. Several
// names may map to one key.
std::optional<KeyCode> KeyCodeFromName(std::string_view name) {
    static const std::pair<std::string_view, KeyCode> kNames[] = {
        {"escape", KeyCode::Escape},       {"return", KeyCode::Return},       {"enter", KeyCode::Return},
        {"backspace", KeyCode::Backspace}, {"tab", KeyCode::Tab},             {"space", KeyCode::Space},
        {"delete", KeyCode::Delete},       {"up", KeyCode::UpArrow},          {"down", KeyCode::DownArrow},
        {"left", KeyCode::LeftArrow},      {"right", KeyCode::RightArrow},    {"home", KeyCode::Home},
        {"end", KeyCode::End},             {"shift", KeyCode::LeftShift},     {"control", KeyCode::LeftControl},
    };
    for (const auto& [n, k] : kNames)
        if (n == name) return k;
    // Any other single printable ASCII character is its own key code, with capitals folded, so "A"
    // and "a" both give 97. A literal space is excluded here and has to be written "space".
    if (name.size() == 1 && name[0] > 32 && name[0] < 127) {
        char c = name[0];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return static_cast<KeyCode>(c);
    }
    return std::nullopt;
}

void InputSystem::BeginFrame() {
    // Last frame's ended touches leave; the others stand still unless an event moves them.
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                  [](const Touch& t) {
                                      return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
                                  }),
                   touches_.end());
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    for (int b = 0; b < 3; ++b) mouseDown_[b] = mouseUp_[b] = false;
    // A released key stays in the list for the frame of its release, so that GetKeyUp can see it,
    // and is dropped here at the start of the next.
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [](const KeyState& k) { return !k.held; }),
                keys_.end());
    for (auto& k : keys_) {
        k.down = k.up = false;
        k.repeats = 0;
    }
    wheel_ = {};
    text_.clear();

    // Events deferred last frame are at the front of queue_, so they are applied ahead of anything
    // injected since.
    batch_.swap(queue_);
    queue_.clear();
    if (backend_) backend_->Poll(batch_);

    // A frame shows at most one edge per finger, button and key: a press and a release that
    // arrive together are seen in two frames, so nobody misses the press.
    std::vector<int> edged;  // (kind << 16) ^ id of targets that changed this frame
    // The kind sits in the upper bits so that finger 0 and mouse button 0 count as different
    // targets.
    auto target = [](const InputEvent& e) { return (static_cast<int>(e.kind) << 16) ^ (e.id & 0xffff); };
    bool deferring = false;
    for (auto& e : batch_) {
        const int key = target(e);
        // Touch moves are tested as edges too: a move arriving right after Began waits a frame
        // instead of overwriting the Began phase.
        const bool edge = e.kind == InputEvent::Kind::Touch || e.kind == InputEvent::Kind::MouseButton ||
                          (e.kind == InputEvent::Kind::Key && !e.repeat);
        if (deferring || (edge && std::find(edged.begin(), edged.end(), key) != edged.end())) {
            // Keep the order of everything after the first deferred event.
            deferring = true;
            // Goes to queue_, not back to batch_, which is being iterated. Once one event waits,
            // later moves and text wait as well: after key down, key up, text, the text arrives
            // with the key up.
            queue_.push_back(std::move(e));
            continue;
        }
        switch (e.kind) {
            case InputEvent::Kind::Touch: {
                auto it = std::find_if(touches_.begin(), touches_.end(),
                                       [&](const Touch& t) { return t.fingerId == e.id; });
                if (it == touches_.end()) {
                    if (e.phase != TouchPhase::Began) break;  // a finger we never saw go down
                    Touch t;
                    t.fingerId = e.id;
                    t.position = e.position;
                    t.phase = TouchPhase::Began;
                    touches_.push_back(t);
                } else if (e.phase == TouchPhase::Began) {
                    break;  // already down
                } else {
                    // Adds up over the frame: moves of 3 and then 5 pixels give a delta of 8.
                    it->deltaPosition = it->deltaPosition + (e.position - it->position);
                    it->position = e.position;
                    it->phase = e.phase;
                }
                // Moves are not recorded, so any number of them, and a following Ended, can share
                // a frame.
                if (e.phase != TouchPhase::Moved && e.phase != TouchPhase::Stationary) edged.push_back(key);
                break;
            }
            case InputEvent::Kind::MouseMove:
                mouse_ = e.position;
                mousePresent_ = true;
                break;
            case InputEvent::Kind::MouseButton:
                if (e.id < 0 || e.id > 2) break;
                mouse_ = e.position;
                mousePresent_ = true;
                // A repeated report of the same state still moves the pointer but raises no edge
                // and defers nothing.
                if (e.down != mouseHeld_[e.id]) {
                    mouseHeld_[e.id] = e.down;
                    (e.down ? mouseDown_ : mouseUp_)[e.id] = true;
                    edged.push_back(key);
                }
                break;
            case InputEvent::Kind::MouseWheel:
                wheel_ = wheel_ + e.position;
                break;
            case InputEvent::Kind::Key: {
                KeyState* k = FindKey(e.id);
                if (e.repeat) {  // counts while the key is held; changes nothing else
                    if (k && k->held) ++k->repeats;
                    break;
                }
                if (e.down) {
                    // A second down without a release is ignored, so GetKeyDown is not raised
                    // again for a held key.
                    if (k && k->held) break;
                    if (!k) keys_.push_back({e.id, true, true, false});
                    else k->held = k->down = true;
                } else {
                    if (!k || !k->held) break;
                    k->held = false;
                    k->up = true;
                }
                edged.push_back(key);
                break;
            }
            case InputEvent::Kind::Text:
                text_ += e.text;
                // Committed text replaces the composition in progress. Unlike text_, composition_
                // carries over between frames until text or another composition event changes it.
                composition_.clear();
                break;
            case InputEvent::Kind::Composition:
                composition_ = e.text;
                break;
        }
    }
    batch_.clear();
}

bool InputSystem::GetMouseButton(int b) const { return b >= 0 && b < 3 && mouseHeld_[b]; }
bool InputSystem::GetMouseButtonDown(int b) const { return b >= 0 && b < 3 && mouseDown_[b]; }
bool InputSystem::GetMouseButtonUp(int b) const { return b >= 0 && b < 3 && mouseUp_[b]; }
bool InputSystem::GetKey(KeyCode key) const {
    const KeyState* k = FindKey(static_cast<int>(key));
    return k && k->held;
}
bool InputSystem::GetKeyDown(KeyCode key) const {
    const KeyState* k = FindKey(static_cast<int>(key));
    return k && k->down;
}
bool InputSystem::GetKeyUp(KeyCode key) const {
    const KeyState* k = FindKey(static_cast<int>(key));
    return k && k->up;
}
// Counts the initial press plus repeats: a key that went down and repeated twice within the frame
// gives 3, while a key merely held gives 0.
int InputSystem::GetKeyPresses(KeyCode key) const {
    const KeyState* k = FindKey(static_cast<int>(key));
    return k ? (k->down ? 1 : 0) + k->repeats : 0;
}
// Tests held because keys_ also contains keys released this frame. Mouse buttons count, touches do
// not.
bool InputSystem::anyKey() const {
    for (const auto& k : keys_)
        if (k.held) return true;
    return mouseHeld_[0] || mouseHeld_[1] || mouseHeld_[2];
}

int Input::touchCount() { return g_current ? static_cast<int>(g_current->touches().size()) : 0; }
// The index is a place in the current list and can shift when an ended touch leaves; follow a
// finger across frames by its fingerId. An index out of range yields a default Touch.
Touch Input::GetTouch(int i) {
    if (!g_current || i < 0 || i >= static_cast<int>(g_current->touches().size())) return {};
    return g_current->touches()[static_cast<size_t>(i)];
}
bool Input::GetMouseButton(int b) { return g_current && g_current->GetMouseButton(b); }
bool Input::GetMouseButtonDown(int b) { return g_current && g_current->GetMouseButtonDown(b); }
bool Input::GetMouseButtonUp(int b) { return g_current && g_current->GetMouseButtonUp(b); }
Vector3 Input::mousePosition() { return g_current ? Vector3(g_current->mousePosition()) : Vector3{}; }
Vector2 Input::mouseScrollDelta() { return g_current ? g_current->mouseScrollDelta() : Vector2{}; }
bool Input::GetKey(KeyCode k) { return g_current && g_current->GetKey(k); }
bool Input::GetKeyDown(KeyCode k) { return g_current && g_current->GetKeyDown(k); }
bool Input::GetKeyUp(KeyCode k) { return g_current && g_current->GetKeyUp(k); }
bool Input::anyKey() { return g_current && g_current->anyKey(); }
std::string Input::inputString() { return g_current ? g_current->inputString() : std::string(); }

}  // namespace ash
