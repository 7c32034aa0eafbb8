/*
 * Checks the debug console panel and the frame-rate label. Console tests run against a real Lua
 * host: a button or the input field sends a command to a script function that stores it in a
 * table, and Sent reads that table back. Log lines gather in the console's sb string and are
 * mirrored to its text component. Util logging reaches the console through a writer and a flag
 * that are both static, so TearDown has to reset them. The frame counter is tested without the
 * panel, once on a clock with listed times and once by setting its rate directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_const.h"
#include "panels/debug_console.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "panels_fixture.h"
#include "script/bind/lua_ref.h"
#include "script/lua_manager.h"

namespace paneltest {
namespace {

// The console with a real script host whose debugHelper.ExcuteCommond records every command.
class DebugConsoleTest : public PanelScene {
protected:
    // The facade is reset first so that no manager from an earlier test remains. The recording
    // table is defined before the panel is loaded, so a command has a receiver from the start.
    void SetUp() override {
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        ASSERT_NE(host, nullptr);
        host->DoString("debugHelper = {sent = {}} function debugHelper.ExcuteCommond(c) table.insert(debugHelper.sent, c) end",
                       "=test");
        panel = Builtin("ConstUI/Debug", "Debug");
        ASSERT_NE(panel, nullptr);
        console = panel->GetComponent<DebugInfo>();
        ASSERT_NE(console, nullptr);
        Frames(1);
    }
    // The writer and the flag outlive the fixture. Some tests install a writer whose function
    // captures local variables by reference, so leaving it in place would let a later log call use
    // variables that no longer exist.
    void TearDown() override {
        Ashframe::Util::consoleWriter = nullptr;
        Ashframe::AppConst::UseConsole = false;
        Ashframe::AppFacade::Reset();
    }
    // Joins the recorded commands with '|' inside Lua and splits them again here, which passes a
    // whole table through one string. A command containing '|' would come back as two.
    std::vector<std::string> Sent() {
        auto r = host->DoString("return table.concat(debugHelper.sent, '|')", "=test");
        const std::string all = r.at(0).As<std::string>();
        std::vector<std::string> out;
        // Without this exit the final push_back would turn "nothing sent" into a list holding one
        // empty string.
        if (all.empty()) return out;
        size_t start = 0;
        // For "a|b" the loop finds the bar at 1, stores "a" and moves start to 2; the tail "b" has
        // no bar after it and is stored below.
        for (size_t bar; (bar = all.find('|', start)) != std::string::npos; start = bar + 1) out.push_back(all.substr(start, bar - start));
        out.push_back(all.substr(start));
        return out;
    }
    /// A tap at GUI pixels (top-left origin).
    void TapGui(float x, float y) { Tap(ash::Gui::GuiToScreen({x, y, 0, 0}).center()); }
    std::string Shown() const { return console->text.Get()->text; }

    Ashframe::LuaManager* host = nullptr;
    ash::SceneObject* panel = nullptr;
    DebugInfo* console = nullptr;
};

TEST_F(DebugConsoleTest, BodyStartsHiddenAndTheShowButtonTogglesIt) {
    ASSERT_NE(console->Console.Get(), nullptr);
    EXPECT_FALSE(console->isShowConsole);
    EXPECT_FALSE(Active(console->Console.Get()));
    TapObject(console->showBtn.Get());
    EXPECT_TRUE(console->isShowConsole);
    EXPECT_TRUE(Active(console->Console.Get()));
    TapObject(console->showBtn.Get());
    EXPECT_FALSE(Active(console->Console.Get()));
}

// The buttons belong to the panel and outlive the console component when it is destroyed alone.
TEST_F(DebugConsoleTest, ClickingAfterTheConsoleAloneIsDestroyedCallsNothing) {
    ash::SceneObject* show = console->showBtn.Get();
    ash::SceneObject* enter = console->enterBtn.Get();
    ASSERT_NE(show, nullptr);
    ASSERT_NE(enter, nullptr);
    // The handle is made before the destroy because it can report later that the component is
    // gone, which a raw pointer cannot.
    ash::Handle<DebugInfo> gone(console);
    ash::Destroy(console);
    console = nullptr;
    Frames(2);  // the deferred destroy frees the component
    ASSERT_TRUE(gone.IsGone());
    ASSERT_NE(ash::Handle<ash::SceneObject>(show).Get(), nullptr);
    TapObject(show);
    TapObject(enter);
    Frames(1);
    EXPECT_TRUE(Sent().empty());
    // A count of zero shows that the listener was removed with the console, not just that the
    // click had no visible effect.
    EXPECT_EQ(show->GetComponent<ash::Button>()->onClick.listenerCount(), 0u);
}

TEST_F(DebugConsoleTest, LinesAreAppendedAfterALineBreakAndShown) {
    console->Log("one");
    console->Warn("two");
    console->Error("三");
    // The break is put before each line, not after it, so the text begins with one. Log, Warn and
    // Error store the bare message with no mark of its level.
    EXPECT_EQ(console->sb, "\none\ntwo\n三");
    EXPECT_EQ(Shown(), console->sb);
}

TEST_F(DebugConsoleTest, OverCapacityTheOldestTwoThousandCharactersGoAtTheNextAppend) {
    // 8001 characters, counted as characters (these are three bytes each), not bytes.
    console->sb = std::string();
    // The first 2000 characters differ from the other 6001, so the place of the cut can be seen in
    // what remains.
    for (int i = 0; i < 8001; ++i) console->sb += i < 2000 ? "古" : "墓";
    console->Log("x");
    // 8001 - 2000 leaves 6001, and the line break and "x" make 6003.
    EXPECT_EQ(console->LogLength(), 8001u - 2000u + 2u);
    // Three bytes are one whole character here. The log must now begin with the second kind, so
    // the cut fell on a character boundary right after the last of the first kind.
    EXPECT_EQ(console->sb.substr(0, 3), "墓");
    EXPECT_EQ(console->sb.substr(console->sb.size() - 2), "\nx");

    // Exactly 8000 is not over: nothing is dropped.
    console->sb = std::string(8000, 'a');
    // The length is tested before the append, so a log of exactly 8000 may grow to 8002 and is cut
    // only by a later line.
    console->Log("y");
    EXPECT_EQ(console->LogLength(), 8002u);
}

TEST_F(DebugConsoleTest, EnterSendsTheTypedCommandInRedAndEmptiesTheInput) {
    console->Toggle();
    console->input.Get()->SetText("-g addres 0 5");
    Frames(1);  // laid out once shown
    TapObject(console->enterBtn.Get());
    EXPECT_EQ(Sent(), std::vector<std::string>{"-g addres 0 5"});
    // The colour tag belongs to the log alone; the command reached the script without it.
    EXPECT_EQ(console->sb, "\n<color=#ff0000>-g addres 0 5</color>");
    EXPECT_EQ(console->input.Get()->text(), "");
}

TEST_F(DebugConsoleTest, EmptyInputSendsNothingAndLogsNothing) {
    console->SendCommand();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(console->sb, "");
}

TEST_F(DebugConsoleTest, MissingTextComponentIsReportedToTheEngineLog) {
    // An empty handle stands for a panel without its text component. The message must then still
    // leave a trace in the engine log.
    console->text = ash::Handle<ash::Text>();
    ash::LogCapture log;
    console->Log("lost");
    EXPECT_TRUE(log.Contains("竟然没有text"));
}

TEST_F(DebugConsoleTest, TestLineIsOneDigitRepeated) {
    console->Test();
    const std::string& s = console->sb;
    ASSERT_GE(s.size(), 10u);
    ASSERT_LE(s.size(), 49u);
    EXPECT_NE(s[0], '0');
    // Finding no character unlike the first proves that one character fills the whole string. It
    // also shows that this line gets no leading break, unlike one added by Log.
    EXPECT_EQ(s.find_first_not_of(s[0]), std::string::npos);
}

// One tap and what it must send. The point is in GUI pixels from the top left, an empty list means
// the tap must hit no button, and the description appears only in failure messages.
struct ButtonCase {
    const char* what;
    float x, y;
    std::vector<std::string> sent;
};

class DeveloperButtons : public DebugConsoleTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(DeveloperButtons, TapSendsTheFixedCommands) {
    // The buttons take taps only while the body is shown, so the body is opened and a frame is run
    // first.
    console->Toggle();
    Frames(1);
    TapGui(GetParam().x, GetParam().y);
    EXPECT_EQ(Sent(), GetParam().sent) << GetParam().what;
}

// The first button covers x 300 to 500 and y 100 to 150, so (400, 125) is its centre. Taps at x
// 301 and 499 must hit and one at 501 must miss, which pins the side edges to the pixel. With both
// fields empty the jump command keeps its two separating spaces. Cases are named by index because
// test names may not contain the spaces found in the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Gui, DeveloperButtons,
    ::testing::Values(
        ButtonCase{"mighty first player",
                   400,
                   125,
                   {"-g updateProerty Str 100000", "-g updateProerty Stm 100000", "-g updateTeamSup 10000",
                    "-g updateProerty HP 1000000", "-g updateProerty Tec 1000000", "-g generateGoods 520241 2"}},
        ButtonCase{"change layer with empty fields", 600, 225, {"-g jumpToLayer  "}},
        ButtonCase{"add money", 301, 349, {"-g addres 0 10000"}},
        ButtonCase{"reveal map", 499, 401, {"-g openMapView"}},
        ButtonCase{"between the buttons", 400, 175, {}},
        ButtonCase{"right of the money button", 501, 325, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(DebugConsoleTest, TextFieldsFeedTheLayerJump) {
    console->Toggle();
    Frames(1);
    // The tap puts the focus in the first field, and the typed text gets a frame of its own before
    // the next tap moves the focus on. Otherwise "12" and "3" could end up in the same field.
    TapGui(350, 225);
    input.InjectText("12");
    Frames(1);
    TapGui(450, 225);
    input.InjectText("3");
    Frames(1);
    EXPECT_EQ(console->mazeId, "12");
    EXPECT_EQ(console->layerId, "3");
    TapGui(600, 225);
    EXPECT_EQ(Sent(), std::vector<std::string>{"-g jumpToLayer 12 3"});
}

TEST_F(DebugConsoleTest, DeveloperButtonsOnlyWhileTheBodyIsShown) {
    TapGui(400, 125);
    EXPECT_TRUE(Sent().empty());
    Frames(1);
    for (const auto& item : ash::Gui::LastFrame()) EXPECT_NE(item.text, "凶猛的一P");
    console->Toggle();
    Frames(1);
    // The expectations in the loop run only for a matching item, so without this flag the test
    // would pass even if the button were never drawn.
    bool drawn = false;
    for (const auto& item : ash::Gui::LastFrame())
        if (item.text == "凶猛的一P") {
            drawn = true;
            EXPECT_EQ(item.fontSize, DebugInfo::kGuiFontSize);
            EXPECT_EQ(item.rect, (ash::Rect{300, 100, 200, 50}));
        }
    EXPECT_TRUE(drawn);
}

TEST_F(DebugConsoleTest, UtilLogReachesTheConsoleOnlyWhenTheConsoleIsOn) {
    int opened = 0;
    // The writer asks this function for the console when it has a line to deliver, so the count
    // shows whether logging tried to open it. While the flag is off it must stay at 0.
    DebugInfo::InstallConsoleWriter([&]() -> DebugInfo* {
        ++opened;
        return console;
    });
    Ashframe::Util::Log("quiet");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(console->sb, "");
    Ashframe::AppConst::UseConsole = true;
    Ashframe::Util::Log("info line");
    Ashframe::Util::LogWarning("warning line");
    Ashframe::Util::LogError("error line");
    EXPECT_EQ(console->sb, "\ninfo line\nwarning line\nerror line");
}

TEST_F(DebugConsoleTest, OpeningTheConsoleThatLogsDoesNotLoop) {
    Ashframe::AppConst::UseConsole = true;
    int opened = 0;
    // Logging from inside the opener re-enters the writer while the console is still being opened.
    // Unless the writer notices this, the inner error would call the opener again without end.
    // Returning null also checks that the writer copes with having no console.
    DebugInfo::InstallConsoleWriter([&]() -> DebugInfo* {
        ++opened;
        Ashframe::Util::LogError("加载资源出错了");  // the panel could not be loaded
        return nullptr;
    });
    Ashframe::Util::Log("first");
    EXPECT_EQ(opened, 1);
}

// ---- the frame counter --------------------------------------------------------------------------

/// A clock whose frames are at the times a test lists.
class ListedClock : public ash::Clock {
public:
    explicit ListedClock(std::vector<double> times) : times_(std::move(times)) {}
    double Now() const override { return now_; }
    // Ignores the time it is offered and moves to the next listed one. Once the list is used up,
    // time stands still.
    double NextFrame(double) override {
        if (next_ < times_.size()) now_ = times_[next_++];
        return now_;
    }

private:
    std::vector<double> times_;
    size_t next_ = 0;
    double now_ = 0;
};

TEST(ShowFrameTest, TwelveFramesInAFifthOfASecondShowSixty) {
    RegisterAll();
    ash::ScopedDevice device;
    // Frame 1 starts the counter at t = 1; frames 2..13 follow every 1/60 s; then slower frames.
    std::vector<double> times{1.0};
    for (int i = 1; i <= 12; ++i) times.push_back(1.0 + i / 60.0);
    for (int i = 1; i <= 20; ++i) times.push_back(1.2 + i * 0.0625);
    ash::World world(std::make_unique<ListedClock>(times));
    // Set to 60 first, so that the 30 read below can only come from creating the component.
    ash::Application::SetTargetFrameRate(60);
    auto* counter = ash::SceneObject::Create("Fps")->AddComponent<ShowFrame>();
    EXPECT_EQ(ash::Application::targetFrameRate(), 30) << "creation sets 30 frames per second";
    world.Step();  // t = 1: Start, and the first count
    // The first step has already counted a frame. Clearing it leaves exactly 12 frames for the 0.2
    // s from t = 1.0 to 1.2, and 12 / 0.2 = 60.
    counter->m_FrameUpdate = 0;  // count the twelve frames that follow
    for (int i = 0; i < 12; ++i) world.Step();
    EXPECT_EQ(counter->Label(), "FPS: 60");
    EXPECT_EQ(counter->m_FrameUpdate, 0);
    // At 16 frames per second the display only changes once 0.2 s have passed again.
    for (int i = 0; i < 3; ++i) {
        world.Step();
        EXPECT_EQ(counter->Label(), "FPS: 60") << i;
    }
    // Three frames of 0.0625 s made 0.1875 s, still short of 0.2. This fourth one reaches 0.25 s,
    // and 4 / 0.25 = 16.
    world.Step();
    EXPECT_EQ(counter->Label(), "FPS: 16");
    world.Step();
    const auto& drawn = ash::Gui::LastFrame();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "FPS: 16");
    EXPECT_EQ(drawn[0].fontSize, 30);
    EXPECT_EQ(drawn[0].color, (ash::Color{1, 0, 0, 1}));
    EXPECT_EQ(drawn[0].rect, (ash::Rect{0, 0, 200, 200}));
}

TEST(ShowFrameTest, LabelRoundsHalvesToEven) {
    ShowFrame f;
    // The two halves tell the rounding rules apart: 59.5 and 60.5 both give 60, whereas rounding
    // halves up would turn 60.5 into 61.
    const std::pair<float, const char*> cases[] = {{59.5f, "FPS: 60"}, {60.5f, "FPS: 60"}, {29.4f, "FPS: 29"}, {0, "FPS: 0"}};
    for (const auto& [fps, text] : cases) {
        f.m_FPS = fps;
        EXPECT_EQ(f.Label(), text);
    }
}

}  // namespace
}  // namespace paneltest
