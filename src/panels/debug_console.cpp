/*
 * Runs an on-screen console and a frame rate display. DebugInfo keeps one growing text to which
 * log lines and typed commands are appended; commands from the input field and the cheat buttons
 * go through Send, which tries the native message form first and otherwise hands them to the
 * script helper. InstallConsoleWriter connects the engine's log output to that text, opening the
 * console on demand. ShowFrame separately counts updates and draws the averaged rate.
 */
#include "panels/debug_console.h"

#include "engine/device/device.h"

#include <cmath>

#include "base/util.h"
#include "engine/core/component_registry.h"
#include "engine/core/time.h"
#include "script/util_call.h"

namespace {

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 mark the start of a
// character. A three-byte Chinese character thus counts as one.
size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offset just past the first `n` code points of `s`.
size_t OffsetOf(const std::string& s, size_t n) {
    // Steps over a lead byte and then its continuation bytes. For "a竟b" and n = 2 the result is 4;
    // if the string has fewer than n characters, its full length is returned.
    size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return i;
}

const char* const kMightyCommands[] = {
    "-g updateProerty Str 100000", "-g updateProerty Stm 100000", "-g updateTeamSup 10000",
    "-g updateProerty HP 1000000", "-g updateProerty Tec 1000000", "-g generateGoods 520241 2",
};

}  // namespace

// ---- DebugInfo -----------------------------------------------------------------------------------

size_t DebugInfo::LogLength() const { return CodePoints(sb); }

void DebugInfo::Start() {
    ash::Button* show = showBtn.Get() ? showBtn.Get()->GetComponent<ash::Button>() : nullptr;
    ash::Button* enter = enterBtn.Get() ? enterBtn.Get()->GetComponent<ash::Button>() : nullptr;
    // Both buttons must be present; if either is missing, neither is wired.
    if (show && enter) {
        show->onClick.AddListener(this, [this] { Toggle(); });
        enter->onClick.AddListener(this, [this] { SendCommand(); });
    }
    ApplyBody();
}

void DebugInfo::ApplyBody() {
    if (ash::SceneObject* body = Console.Get()) body->SetActive(isShowConsole);
}

void DebugInfo::Toggle() {
    isShowConsole = !isShowConsole;
    ApplyBody();
}

void DebugInfo::Append(const std::string& line) {
    // Trims before appending, so the text may exceed maxCapcity by the new line until the next
    // call. Cutting at a code point boundary keeps multi-byte characters whole, and a text shorter
    // than kDropCount is emptied.
    if (CodePoints(sb) > static_cast<size_t>(maxCapcity)) sb.erase(0, OffsetOf(sb, kDropCount));
    sb += line;
    if (ash::Text* t = text.Get()) t->text = sb;
    else ash::Log::Error("竟然没有text");
}

void DebugInfo::Log(const std::string& str) { Append("\n" + str); }
void DebugInfo::Warn(const std::string& str) { Append("\n" + str); }
void DebugInfo::Error(const std::string& str) { Append("\n" + str); }

void DebugInfo::Send(const std::string& command) {
    // A true result means the command was dealt with here, including a malformed native one, and
    // must not reach the script helper as well.
    if (PostNativeMessage(command)) return;
    Ashframe::Util::CallMethod("debugHelper", "ExcuteCommond", command);
}

bool DebugInfo::PostNativeMessage(const std::string& command) {
    // "native <object> <method> [text]": a message as the phone's native code would send it.
    constexpr std::string_view kPrefix = "native ";
    if (command.rfind(kPrefix, 0) != 0) return false;
    std::string rest = command.substr(kPrefix.size());
    size_t a = rest.find(' ');
    // A missing method or an empty object name prints the usage line. For "native Obj Method hi
    // there" the object is "Obj", the method "Method" and the text "hi there".
    if (a == std::string::npos || a == 0) {
        Append("\nnative: <object> <method> [text]");
        return true;
    }
    std::string object = rest.substr(0, a);
    std::string rem = rest.substr(a + 1);
    size_t b = rem.find(' ');
    // Without a second space, b is npos and substr takes the whole remainder as the method,
    // leaving the text empty.
    std::string method = rem.substr(0, b);
    std::string text = b == std::string::npos ? std::string() : rem.substr(b + 1);
    ash::Device::Current().Activity().PostNativeMessage({object, method, text});
    return true;
}

void DebugInfo::SendCommand() {
    ash::InputField* field = input.Get();
    if (!field || field->text().empty()) return;
    // Copied because the field is cleared after the command has been echoed and sent.
    const std::string command = field->text();
    Append("\n<color=#ff0000>" + command + "</color>");
    Send(command);
    field->SetText("");
}

void DebugInfo::Test() {
    const int digit = Ashframe::Util::Random(1, 10);
    const int count = Ashframe::Util::Random(10, 50);
    // Builds one run of a repeated digit without a line break: digit 7 and count 12 append twelve
    // sevens.
    Append(std::string(static_cast<size_t>(count), static_cast<char>('0' + digit)));
}

void DebugInfo::OnGUI() {
    ash::SceneObject* body = Console.Get();
    if (!body || !body->activeInHierarchy()) return;
    ash::GuiStyle button = ash::Gui::skin().button;
    button.fontSize = kGuiFontSize;
    ash::GuiStyle field = ash::Gui::skin().textField;
    field.fontSize = kGuiFontSize;
    if (ash::Gui::Button({300, 100, 200, 50}, "凶猛的一P", button))
        for (const char* c : kMightyCommands) Send(c);
    // The text field returns the edited string on each pass, so it has to be stored back or typing
    // would be lost.
    mazeId = ash::Gui::TextField({300, 200, 100, 50}, mazeId, field);
    layerId = ash::Gui::TextField({400, 200, 100, 50}, layerId, field);
    if (ash::Gui::Button({500, 200, 200, 50}, "调层（洞窟）", button)) Send("-g jumpToLayer " + mazeId + " " + layerId);
    if (ash::Gui::Button({300, 300, 200, 50}, "加钱挂（城市）", button)) Send("-g addres 0 10000");
    if (ash::Gui::Button({300, 400, 200, 50}, "开图挂（洞窟）", button)) Send("-g openMapView");
}

void DebugInfo::InstallConsoleWriter(std::function<DebugInfo*()> open) {
    if (!open) {
        // An empty function uninstalls the writer, so log lines stop being sent to a console.
        Ashframe::Util::consoleWriter = nullptr;
        return;
    }
    Ashframe::Util::consoleWriter = [open = std::move(open)](ash::LogLevel level, const std::string& line) {
        // Opening the console may log itself (a template that does not load): such lines go to
        // the engine log only, never back here.
        static bool writing = false;
        if (writing) return;
        writing = true;
        DebugInfo* console = nullptr;
        try {
            console = open();
        } catch (...) {
            // The flag is static and outlives this call; left set after an exception, it would
            // drop every later line.
            writing = false;
            throw;
        }
        // Reset before the line is written, since the guard covers only the opening of the
        // console.
        writing = false;
        if (!console) return;
        switch (level) {
            case ash::LogLevel::Debug:
            case ash::LogLevel::Info: console->Log(line); break;
            case ash::LogLevel::Warning: console->Warn(line); break;
            case ash::LogLevel::Error: console->Error(line); break;
        }
    };
}

// ---- ShowFrame -----------------------------------------------------------------------------------

void ShowFrame::Awake() { ash::Application::SetTargetFrameRate(30); }

void ShowFrame::Start() { m_LastUpdateShowTime = ash::Time::realtimeSinceStartup(); }

void ShowFrame::Update() {
    ++m_FrameUpdate;
    const float now = ash::Time::realtimeSinceStartup();
    const float elapsed = now - m_LastUpdateShowTime;
    // Averages over the whole interval instead of one frame: 45 updates in 1.5 seconds give 30.
    // Counter and start time are reset together so the next interval starts clean.
    if (elapsed >= m_UpdateShowDeltaTime) {
        m_FPS = static_cast<float>(m_FrameUpdate) / elapsed;
        m_FrameUpdate = 0;
        m_LastUpdateShowTime = now;
    }
}

std::string ShowFrame::Label() const {
    // Halves go to the even neighbour (the default rounding mode).
    return "FPS: " + std::to_string(static_cast<long long>(std::nearbyint(m_FPS)));
}

void ShowFrame::OnGUI() {
    ash::GuiStyle style = ash::Gui::skin().label;
    style.fontSize = 30;
    style.textColor = ash::Color{1, 0, 0, 1};
    style.background = ash::Color{0, 0, 0, 0};
    ash::Gui::Label({0, 0, 200, 200}, Label(), style);
}

void RegisterDebugConsoleComponents() {
    auto& reg = ash::ComponentRegistry::Instance();
    reg.Register<DebugInfo>()
        .Field("showBtn", &DebugInfo::showBtn)
        .Field("Console", &DebugInfo::Console)
        .Field("enterBtn", &DebugInfo::enterBtn)
        .Field("text", &DebugInfo::text)
        .Field("input", &DebugInfo::input)
        .Field("isShowConsole", &DebugInfo::isShowConsole)
        .Field("maxCapcity", &DebugInfo::maxCapcity);
    reg.Register<ShowFrame>().Field("m_UpdateShowDeltaTime", &ShowFrame::m_UpdateShowDeltaTime);
}
