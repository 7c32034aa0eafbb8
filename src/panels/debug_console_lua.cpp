// Script binding of the debug console and the frame counter (globals DebugInfo, ShowFrame).
//
//   local console = tool:GetComponent("DebugInfo")
//   console:Log("hello")
//   console:Toggle()
//   print(console.sb)

#include <string>

#include "panels/debug_console.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(DebugConsole) {
    // The widget references and sb have getters but no setters, so scripts can use the widgets but
    // not swap them, and the log changes only through the bound methods. Each read of sb returns a
    // copy of the whole text, so a script should not poll it every frame. Send is not bound;
    // scripts send commands through SendCommand, which takes the text from the input.
    reg.Class<DebugInfo, ash::Behaviour>("DebugInfo")
        .Property("showBtn", [](const DebugInfo& d) { return d.showBtn.Get(); })
        .Property("Console", [](const DebugInfo& d) { return d.Console.Get(); })
        .Property("enterBtn", [](const DebugInfo& d) { return d.enterBtn.Get(); })
        .Property("text", [](const DebugInfo& d) -> ash::Component* { return d.text.Get(); })
        .Property("input", [](const DebugInfo& d) -> ash::Component* { return d.input.Get(); })
        .Field("isShowConsole", &DebugInfo::isShowConsole)
        .Field("maxCapcity", &DebugInfo::maxCapcity)
        .Property("sb", [](const DebugInfo& d) { return d.sb; })
        .Field("mazeId", &DebugInfo::mazeId)
        .Field("layerId", &DebugInfo::layerId)
        .Method("Log", &DebugInfo::Log)
        .Method("Warn", &DebugInfo::Warn)
        .Method("Error", &DebugInfo::Error)
        .Method("Toggle", &DebugInfo::Toggle)
        .Method("SendCommand", &DebugInfo::SendCommand)
        .Method("Test", &DebugInfo::Test);
    // Only the raw counters are exposed. Label is not bound, so a script that wants the displayed
    // number has to round m_FPS itself.
    reg.Class<ShowFrame, ash::Behaviour>("ShowFrame")
        .Field("m_LastUpdateShowTime", &ShowFrame::m_LastUpdateShowTime)
        .Field("m_UpdateShowDeltaTime", &ShowFrame::m_UpdateShowDeltaTime)
        .Field("m_FrameUpdate", &ShowFrame::m_FrameUpdate)
        .Field("m_FPS", &ShowFrame::m_FPS);
}
