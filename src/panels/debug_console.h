#pragma once
// The debug console of debug builds (tool panel "Debug", built-in template "ConstUI/Debug"):
// the Util.Log lines, a command entry for the scripts' debug module and a few developer
// buttons; and the frame counter.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/imgui/imgui.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

/// The console panel. Widgets are set in the template. The log keeps at most about 8000
/// characters (code points): once it holds more, the oldest 2000 go before the next line.
/// Commands go to the script function debugHelper.ExcuteCommond. Main thread only.
class DebugInfo : public ash::GuiBehaviour {
    ASH_COMPONENT(DebugInfo)
public:
    /// Button that shows or hides the console body.
    ash::Handle<ash::SceneObject> showBtn;
    /// The console body (log text, input, command buttons).
    ash::Handle<ash::SceneObject> Console;
    /// Button that sends the typed command.
    ash::Handle<ash::SceneObject> enterBtn;
    /// Shows the log.
    ash::Handle<ash::Text> text;
    /// Command entry.
    ash::Handle<ash::InputField> input;
    /// Whether the body is shown; initially false.
    bool isShowConsole = false;
    /// Characters kept before the oldest are dropped.
    int32_t maxCapcity = 8000;
    /// The log text.
    std::string sb;
    /// Contents of the two developer text fields.
    std::string mazeId, layerId;

    /// Characters dropped from the front when the log is over capacity.
    static constexpr int32_t kDropCount = 2000;
    /// Font size of the developer buttons and text fields.
    static constexpr int kGuiFontSize = 25;

    /// Append a line break and `str` to the log.
    void Log(const std::string& str);
    void Warn(const std::string& str);
    void Error(const std::string& str);
    /// Flips isShowConsole and shows or hides the body.
    void Toggle();
    /// Sends the input's text (if any): logs it in red, calls debugHelper.ExcuteCommond with it
    /// and empties the input.
    void SendCommand();
    /// Calls debugHelper.ExcuteCommond with `command`; a command "native <object> <method>
    /// [text]" is posted to the device bridge instead, as a message of the phone's native code.
    void Send(const std::string& command);
    /// The "native" command; false for any other command.
    bool PostNativeMessage(const std::string& command);
    /// Appends one random digit 1..9 repeated 10 to 49 times (a check of the log view).
    void Test();

    /// The code points in the log.
    size_t LogLength() const;

    /// Routes Util's console lines (Util::consoleWriter) to a console: `open` returns the
    /// console, creating its tool panel on first use (the panel manager's "Debug" panel), or
    /// nullptr when it cannot. Info lines go to Log, warnings to Warn, errors to Error.
    static void InstallConsoleWriter(std::function<DebugInfo*()> open);

    void Start() override;
    void OnGUI() override;

private:
    void Append(const std::string& line);
    void ApplyBody();
};

/// The frame counter: "FPS: n" in red at the top-left corner, refreshed every 0.2 s of real
/// time. Main thread only.
class ShowFrame : public ash::GuiBehaviour {
    ASH_COMPONENT(ShowFrame)
public:
    float m_LastUpdateShowTime = 0;
    float m_UpdateShowDeltaTime = 0.2f;
    int32_t m_FrameUpdate = 0;
    float m_FPS = 0;

    /// "FPS: " + m_FPS rounded to a whole number, halves to even.
    std::string Label() const;

    /// Creation: the target frame rate becomes 30.
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnGUI() override;
};

/// Registers DebugInfo and ShowFrame with the component registry. Idempotent.
void RegisterDebugConsoleComponents();
