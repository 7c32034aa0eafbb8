#pragma once
// The small notice and dialog tool panels: the announcement band ("Tools_Announces"), the
// achievement tips ("Tools_ChengjiuTips"), the quit confirmation ("Tools_Quit"), the
// connection-lost dialog ("Tools_Reconnection") and the settings panel ("Tools_SystemSetting").
// The panel manager creates them and calls Init as its openers say. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/task/task.h"
#include "engine/tween/tween.h"

namespace ash {
class Text;
class Image;
class Button;
class Slider;
class RectTransform;
}  // namespace ash

/// A band that scrolls server announcements across the screen one after another.
class Announces : public ash::Behaviour {
    ASH_COMPONENT(Announces)
public:
    ash::Handle<ash::SceneObject> bg, text;
    ash::Handle<ash::Image> mImg_bg;
    ash::Handle<ash::Text> mTxt_text;
    ash::Handle<ash::RectTransform> mRTtext;
    std::deque<std::string> messages;
    bool isShowing = false;
    /// Scroll speed in UI units per second.
    float mSpeed = 1;
    ash::Color bgColorFrom{0.09411765f, 0.047058824f, 0.047058824f, 0};
    ash::Color bgColorTo{0.09411765f, 0.047058824f, 0.047058824f, 0.78431374f};
    ash::Tween colorTweener;

    void Init(float speed);
    /// Moves the band to height `y` and queues `msg` unless it is already waiting.
    void Show(const std::string& msg, float y);
    /// Empties the queue; the message on screen finishes its run.
    void ClearAnnounces();

private:
    ash::Task Marquee();
};

/// Achievement pop-ups with an icon and a name, in the numbered slots "@Win_Chengjiu_<n>".
class ChengjiuTipHelper : public ash::Behaviour {
    ASH_COMPONENT(ChengjiuTipHelper)
public:
    struct Item {
        std::string icon;
        std::string text;
    };
    std::map<int32_t, Item> chengjiuIDDatas;
    std::vector<int32_t> chengjiuIDs;
    int32_t MaxShowChengjiu = 3;

    /// Registers and shows an achievement; a registered id is refused (logged as an error).
    /// Beyond MaxShowChengjiu tips (or free slots) the achievement waits for a tip to end.
    void Show(int32_t chengjiuID, const std::string& icon, const std::string& text);
    /// The id shown in slot n (1-based), 0 when free.
    int32_t SlotOf(int n) const;

    void Start() override;

private:
    ash::SceneObject* Slot(int n) const;
    void ShowInSlot(int n, int32_t id);
    void Ended(int n, int32_t id);
    void ShowWaiting();
    std::map<int, int32_t> slots_;
};

/// The quit confirmation.
class QuitGame : public ash::Behaviour {
    ASH_COMPONENT(QuitGame)
public:
    /// What quitting does: the channel SDK's exit (installed by the client's wiring); unset, the
    /// client is asked to quit.
    static inline std::function<void()> quitHandler;

    ash::Handle<ash::Button> Btn_chongxinlianjie, Btn_quxiao, Btn_mustLeave;
    ash::Handle<ash::Text> Text;
    ash::Handle<ash::SceneObject> bg;
    /// The full-area touch catcher (an image on the panel).
    ash::Handle<ash::Image> rayCastTrigger;

    void Init();
    void Show();
    void Hide();
    /// Quits through quitHandler.
    static void Quit();

private:
    bool hooked_ = false;
};

/// The connection-lost dialog; its two buttons hand over to the network script.
class Reconnection : public ash::Behaviour {
    ASH_COMPONENT(Reconnection)
public:
    ash::Handle<ash::Button> Btn_chongxinlianjie, Btn_quxiao;
    ash::Handle<ash::Text> Text;
    ash::Handle<ash::SceneObject> bg, mask;

    void Init();
    void Show();
    void Hide();

private:
    bool hooked_ = false;
};

/// The settings panel: music and effect volumes (stored), restart, a banner link, the version.
class SystemSetting : public ash::Behaviour {
    ASH_COMPONENT(SystemSetting)
public:
    ash::Handle<ash::SceneObject> mContainer;
    ash::Handle<ash::Button> Btn_RestartApp, Btn_CloseUI, Btn_Banner;
    ash::Handle<ash::Slider> Slider_Bgm, Slider_Music;
    float backgroundVolume = 1, musisVolume = 1;

    void Init();
    void Show();
    void Start() override;

private:
    bool hooked_ = false;
};

/// Sizes a tool panel to the tool root (anchored position (1, 1)) on a "fat" screen.
void FitFatToolPanel(ash::SceneObject* panel);
