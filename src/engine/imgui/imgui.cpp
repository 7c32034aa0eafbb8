#include "engine/imgui/imgui.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/screen.h"

namespace ash {
namespace {

// The GUI of the World its behaviours live in. It exists while at least one GuiBehaviour is
// active and enabled: the first one hooks the pass into its World's LateUpdate phase, the last
// one to go unhooks it (World teardown disables every component, so the hook never outlives
// its World).
struct Context {
    World* world = nullptr;
    uint64_t hook = 0;
    std::vector<Handle<GuiBehaviour>> behaviours;  // in the order they were enabled

    std::vector<GuiDrawItem> last, building;
    bool inPass = false;

    // This pass's pointer.
    Vector2 pointer;
    bool pressed = false, released = false, held = false;
    bool pressTaken = false;   // a control took this pass's press
    bool focusTaken = false;   // a text field took the keyboard with this pass's press
    bool focusSeen = false;    // the focused field was declared this pass

    uint64_t activeId = 0;     // the control the pointer was pressed on
    uint64_t focusId = 0;      // the text field with the keyboard
    ObjectId owner;
    uint32_t sequence = 0;

    GuiSkin skin;
};

Context& Ctx() {
    static Context c;
    return c;
}

void ResetState(Context& c) {
    c.last.clear();
    c.building.clear();
    c.activeId = c.focusId = 0;
}

uint64_t NextId(Context& c) {
    // Owner slot and generation folded with the declaration order: stable across frames for a
    // component that declares the same controls each frame.
    const uint64_t h = c.owner.Packed() * 0x9E3779B97F4A7C15ull;
    return (h ^ (uint64_t(++c.sequence) * 0xC2B2AE3D27D4EB4Full)) | 1;
}

void AddBox(Context& c, const Rect& r, Color color) {
    if (color.a <= 0) return;
    GuiDrawItem it;
    it.kind = GuiDrawItem::Kind::Box;
    it.rect = r;
    it.color = color;
    c.building.push_back(std::move(it));
}

void AddText(Context& c, const Rect& r, std::string_view text, const GuiStyle& s) {
    if (text.empty()) return;
    GuiDrawItem it;
    it.kind = GuiDrawItem::Kind::Text;
    it.rect = r;
    it.color = s.textColor;
    it.text = std::string(text);
    it.fontSize = s.fontSize;
    it.alignment = s.alignment;
    c.building.push_back(std::move(it));
}

void ReadPointer(Context& c) {
    c.pressed = c.released = c.held = false;
    InputSystem* in = InputSystem::Current();
    if (!in) return;
    if (!in->touches().empty()) {
        const Touch& t = in->touches().front();
        c.pointer = Gui::ScreenToGui(t.position);
        c.pressed = t.phase == TouchPhase::Began;
        c.released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        c.held = !c.released;
        return;
    }
    c.pointer = Gui::ScreenToGui(in->mousePosition());
    c.pressed = in->GetMouseButtonDown(0);
    c.released = in->GetMouseButtonUp(0);
    c.held = in->GetMouseButton(0);
}

void RemoveLastCodePoint(std::string& t) {
    if (t.empty()) return;
    size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<uint8_t>(t[cut]) & 0xC0) == 0x80) --cut;
    t.erase(cut);
}

}  // namespace

// ---- behaviours ----------------------------------------------------------------------------------

void GuiBehaviour::OnEnable() {
    Context& c = Ctx();
    World* w = sceneObject() ? sceneObject()->world() : World::Current();
    if (!w) return;
    if (c.world != w) {
        // A behaviour of another World: only one World exists at a time, so the previous one is
        // gone (its hooks with it). Start afresh here.
        c.world = w;
        c.hook = 0;
        c.behaviours.clear();
        ResetState(c);
    }
    for (const auto& h : c.behaviours)
        if (h.Get() == this) return;
    c.behaviours.emplace_back(this);
    if (!c.hook) c.hook = w->AddPhaseHook(Phase::LateUpdate, [] { Gui::RunPass(); });
}

void GuiBehaviour::OnDisable() {
    Context& c = Ctx();
    std::erase_if(c.behaviours, [this](const Handle<GuiBehaviour>& h) {
        GuiBehaviour* b = h.Get();
        return !b || b == this;
    });
    if (c.behaviours.empty() && c.world) {
        if (c.hook) c.world->RemovePhaseHook(c.hook);
        c.hook = 0;
        c.world = nullptr;
        ResetState(c);
    }
}

// ---- the pass ------------------------------------------------------------------------------------

void Gui::RunPass() {
    Context& c = Ctx();
    if (c.inPass) return;
    ReadPointer(c);
    c.inPass = true;
    c.building.clear();
    c.pressTaken = c.focusTaken = c.focusSeen = false;
    // Copied first: an OnGUI may enable or disable behaviours.
    const std::vector<Handle<GuiBehaviour>> list = c.behaviours;
    for (const auto& h : list) {
        GuiBehaviour* b = h.Get();
        if (!b || !b->isActiveAndEnabled()) continue;
        c.owner = b->Id();
        c.sequence = 0;
        try {
            b->OnGUI();
        } catch (const std::exception& e) {
            Log::Error(std::string("OnGUI of ") + b->TypeName() + " on '" + b->sceneObject()->GetName() +
                       "' failed: " + e.what());
        }
    }
    c.owner = {};
    c.inPass = false;
    // A press that no text field took takes the keyboard away; so does a field that is gone.
    if ((c.pressed && !c.focusTaken) || !c.focusSeen) c.focusId = 0;
    if (c.released || !c.held) c.activeId = 0;
    c.last.swap(c.building);
    c.building.clear();
}

GuiSkin& Gui::skin() { return Ctx().skin; }

const std::vector<GuiDrawItem>& Gui::LastFrame() { return Ctx().last; }

bool Gui::HasKeyboardFocus() { return Ctx().focusId != 0; }

Vector2 Gui::ScreenToGui(Vector2 screen) { return {screen.x, float(Screen::height()) - screen.y}; }

Rect Gui::GuiToScreen(const Rect& r) { return {r.x, float(Screen::height()) - r.y - r.height, r.width, r.height}; }

// ---- elements ------------------------------------------------------------------------------------

void Gui::Label(const Rect& r, std::string_view text) { Label(r, text, Ctx().skin.label); }

void Gui::Label(const Rect& r, std::string_view text, const GuiStyle& style) {
    Context& c = Ctx();
    if (!c.inPass) return;
    ++c.sequence;
    AddBox(c, r, style.background);
    AddText(c, r, text, style);
}

bool Gui::Button(const Rect& r, std::string_view text) { return Button(r, text, Ctx().skin.button); }

bool Gui::Button(const Rect& r, std::string_view text, const GuiStyle& style) {
    Context& c = Ctx();
    if (!c.inPass) return false;
    const uint64_t id = NextId(c);
    const bool inside = r.Contains(c.pointer);
    if (c.pressed && inside && !c.pressTaken) {
        c.activeId = id;
        c.pressTaken = true;
    }
    const bool clicked = c.released && c.activeId == id && inside;
    AddBox(c, r, c.activeId == id && !c.released ? style.activeBackground : style.background);
    AddText(c, r, text, style);
    return clicked;
}

std::string Gui::TextField(const Rect& r, const std::string& text) { return TextField(r, text, Ctx().skin.textField); }

std::string Gui::TextField(const Rect& r, const std::string& text, const GuiStyle& style) {
    Context& c = Ctx();
    if (!c.inPass) return text;
    const uint64_t id = NextId(c);
    if (c.pressed && r.Contains(c.pointer) && !c.pressTaken) {
        c.focusId = id;
        c.pressTaken = c.focusTaken = true;
    }
    std::string out = text;
    if (c.focusId == id) {
        c.focusSeen = true;
        if (InputSystem* in = InputSystem::Current()) {
            if (in->GetKeyDown(KeyCode::Backspace)) RemoveLastCodePoint(out);
            for (char ch : in->inputString()) {
                if (ch == '\b') RemoveLastCodePoint(out);
                else if (ch == '\r' || ch == '\n') c.focusId = 0;
                else if (static_cast<uint8_t>(ch) >= 0x20 && ch != 0x7F) out += ch;
            }
            if (in->GetKeyDown(KeyCode::Return) || in->GetKeyDown(KeyCode::Escape)) c.focusId = 0;
        }
    }
    // Drawn 2 px inside its rectangle, so fields side by side read as separate boxes.
    const Rect box{r.x + 2, r.y + 2, std::max(0.0f, r.width - 4), std::max(0.0f, r.height - 4)};
    AddBox(c, box, c.focusId == id ? style.activeBackground : style.background);
    AddText(c, {r.x + 6, r.y, std::max(0.0f, r.width - 12), r.height}, out, style);
    return out;
}

// ---- drawing -------------------------------------------------------------------------------------

void Gui::EmitDraws(RenderFrame& frame, int passIndex) {
    Context& c = Ctx();
    for (const GuiDrawItem& it : c.last) {
        const Rect s = GuiToScreen(it.rect);
        DrawCommand cmd;
        cmd.pass = passIndex;
        cmd.color = it.color;
        cmd.quad[0] = {s.xMin(), s.yMin()};
        cmd.quad[1] = {s.xMin(), s.yMax()};
        cmd.quad[2] = {s.xMax(), s.yMax()};
        cmd.quad[3] = {s.xMax(), s.yMin()};
        if (it.kind == GuiDrawItem::Kind::Box) {
            cmd.kind = DrawKind::Image;
        } else {
            cmd.kind = DrawKind::Text;
            cmd.text.text = &it.text;
            cmd.text.pixelSize = static_cast<float>(it.fontSize);
            cmd.text.alignment = it.alignment;
            cmd.text.wrap = true;
        }
        frame.commands.push_back(cmd);
    }
}

}  // namespace ash
