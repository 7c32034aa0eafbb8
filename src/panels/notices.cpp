/*
 * Runs five tool panels: a scrolling announcement band, achievement tips, a quit dialog, a
 * reconnect dialog and a settings window. Announces and ChengjiuTipHelper queue what arrives and
 * play it over time, the first with a coroutine, the second with chained tweens. The other three
 * mostly switch widgets and wire buttons. They find their widgets by child name in Init, which
 * must therefore run before Show, and a missing child gives an empty handle that later code skips.
 * Their hooked_ flags keep a repeated Init from adding the same listeners twice.
 */
#include "panels/notices.h"

#include <algorithm>

#include "base/facade.h"
#include "base/main_settings.h"
#include "base/manager_name.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/tween/ease.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_tweens.h"
#include "panels/hyperlink_text.h"
#include "resources/sprite_manager.h"
#include "script/util_call.h"
#include "sound/sound_manager.h"

namespace {

ash::RectTransform* Rect(ash::SceneObject* o) { return o ? dynamic_cast<ash::RectTransform*>(o->transform()) : nullptr; }

void Activate(ash::SceneObject* o, bool on) {
    if (o) o->SetActive(on);
}
template <class T> void Activate(const ash::Handle<T>& h, bool on) {
    if (auto* c = h.Get()) Activate(c->sceneObject(), on);
}
// Overload resolution prefers this non-template version for scene object handles, so the object
// itself is switched; the template above would go through a component's owner.
void Activate(const ash::Handle<ash::SceneObject>& h, bool on) { Activate(h.Get(), on); }

// A null root or an unknown path gives an empty handle, so lookups can be chained without checks
// in between.
template <class T> ash::Handle<T> Find(ash::SceneObject* root, const std::string& path) {
    ash::SceneObject* o = root ? root->FindChild(path) : nullptr;
    return ash::Handle<T>(o ? o->GetComponent<T>() : nullptr);
}

void OnClick(const ash::Handle<ash::Button>& b, ash::Component* owner, std::function<void()> fn) {
    if (ash::Button* btn = b.Get()) btn->onClick.AddListener(owner, std::move(fn));
}

ash::SceneObject* ToolRootOf(ash::SceneObject* panel) { return panel ? panel->parent() : nullptr; }

}  // namespace

// Acts only on screens classed as fat; on others the template's layout stays. The panel takes the
// size of its parent, the tool root.
void FitFatToolPanel(ash::SceneObject* panel) {
    if (Ashframe::MainSettings::deviceScrrenRatio != Ashframe::ScreenRatio::fat) return;
    ash::RectTransform* rt = Rect(panel);
    ash::RectTransform* root = Rect(ToolRootOf(panel));
    if (!rt || !root) return;
    const ash::Rect r = root->rect();
    // With both anchors on the same point the size delta is the panel's actual size, so the root's
    // width and height can be assigned directly.
    rt->SetAnchorMin({0.5f, 0.5f});
    rt->SetAnchorMax({0.5f, 0.5f});
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({1, 1});
}

// ---- Announces -------------------------------------------------------------------------------

void Announces::Init(float speed) {
    ash::RectTransform* rt = Rect(sceneObject());
    // A band set in the template wins over the child named "bg"; the text object below follows the
    // same rule.
    ash::SceneObject* band = bg.Get() ? bg.Get() : sceneObject()->FindChild("bg");
    bg = band;
    if (!text.Get() && band) text = band->FindChild("text");
    ash::RectTransform* bandRt = Rect(band);
    ash::RectTransform* root = Rect(ToolRootOf(sceneObject()));
    if (Ashframe::MainSettings::deviceScrrenRatio == Ashframe::ScreenRatio::fat && root) {
        const ash::Rect r = root->rect();
        if (rt) rt->SetSizeDelta({r.width, r.height});
        if (bandRt) bandRt->SetSizeDelta({r.width, 50});
    } else {
        if (rt) {
            rt->SetAnchorMin({0.5f, 0.5f});
            rt->SetAnchorMax({0.5f, 0.5f});
            rt->SetSizeDelta({720, 1280});
        }
        if (bandRt) bandRt->SetSizeDelta({720, 50});
    }
    mImg_bg = band ? band->GetComponent<ash::Image>() : nullptr;
    mTxt_text = text.Get() ? text.Get()->GetComponent<ash::Text>() : nullptr;
    mRTtext = Rect(text.Get());
    mSpeed = speed;
    // Drops messages still waiting from before. A marquee already running finishes its current
    // message and then finds the queue empty.
    messages.clear();
    if (auto* img = mImg_bg.Get()) img->color = bgColorFrom;
}

void Announces::Show(const std::string& msg, float y) {
    if (auto* bandRt = Rect(bg.Get())) bandRt->SetAnchoredPosition({0, y});
    // Only waiting messages are compared. The one now scrolling has already left the queue, so the
    // same wording can be queued once more behind it.
    if (std::find(messages.begin(), messages.end(), msg) == messages.end()) messages.push_back(msg);
    // A running marquee picks up the new message itself, so a second task, which would move the
    // same text, is not started.
    if (!isShowing) StartTask(Marquee());
}

// The message on screen still scrolls to its end; only the waiting ones are dropped.
void Announces::ClearAnnounces() { messages.clear(); }

ash::Task Announces::Marquee() {
    isShowing = true;
    co_await ash::NextFrame();
    co_await ash::NextFrame();
    colorTweener.Kill();
    ash::Image* img = mImg_bg.Get();
    if (img) {
        img->color = bgColorFrom;
        colorTweener = ash::tween::Color(img, bgColorTo, 0.2f);
    }
    // Waits just longer than the 0.2 colour tween, so the band has its full colour before the
    // first text moves.
    co_await ash::Seconds(0.21f);
    for (;;) {
        // The queue is tested again after each message, so messages that arrive during scrolling
        // are shown before the band fades back.
        if (messages.empty()) {
            if ((img = mImg_bg.Get())) {
                img->color = bgColorTo;
                colorTweener = ash::tween::Color(img, bgColorFrom, 0.2f);
            }
            isShowing = false;
            co_return;
        }
        const std::string msg = messages.front();
        messages.pop_front();
        ash::RectTransform* band = Rect(bg.Get());
        // The text starts 10 units beyond the band's width and ends 10 units plus its own width
        // left of zero. With a band of 720 and a text of 200 it goes from 730 to -210, which is
        // 940 units, or 9.4 seconds at speed 100.
        const float startX = (band ? band->rect().width : 720.0f) + 10;
        ash::RectTransform* rt = mRTtext.Get();
        if (rt) rt->SetAnchoredPosition({startX, 0});
        if (auto* t = mTxt_text.Get()) {
            t->text = msg;
            if (rt) rt->SetSizeDelta({t->preferredWidth(), rt->sizeDelta().y});
        }
        co_await ash::NextFrame();
        co_await ash::NextFrame();
        // Fetched again because the text may have gone during the wait; the loop below does so on
        // each frame for the same reason.
        rt = mRTtext.Get();
        const float width = rt ? rt->rect().width : 0;
        const float endX = -10 - width;
        // The lower bound on speed prevents division by zero and a negative duration.
        const float duration = (startX - endX) / std::max(mSpeed, 1e-3f);
        for (float t = 0; t <= duration; t += ash::Time::deltaTime()) {
            if ((rt = mRTtext.Get())) rt->SetAnchoredPosition({startX + (endX - startX) * (t / duration), 0});
            co_await ash::NextFrame();
        }
    }
}

// ---- ChengjiuTipHelper -------------------------------------------------------------------------

void ChengjiuTipHelper::Start() { FitFatToolPanel(sceneObject()); }

ash::SceneObject* ChengjiuTipHelper::Slot(int n) const {
    return sceneObject()->FindChild("@Win_Chengjiu_" + std::to_string(n));
}

// Gives 0 for a free slot, so the search for a free one relies on achievement ids not being 0.
int32_t ChengjiuTipHelper::SlotOf(int n) const {
    auto it = slots_.find(n);
    return it == slots_.end() ? 0 : it->second;
}

void ChengjiuTipHelper::Show(int32_t chengjiuID, const std::string& icon, const std::string& text) {
    // An id stays in this map from its arrival until its tip has faded out, so a repeat in that
    // time is logged and dropped. Afterwards the same id can be shown again.
    if (chengjiuIDDatas.count(chengjiuID)) {
        ash::Log::Error("chengjiuIDDatas ContainsKey " + std::to_string(chengjiuID) + "already");
        return;
    }
    chengjiuIDDatas[chengjiuID] = Item{icon, text};
    chengjiuIDs.push_back(chengjiuID);
    ShowWaiting();
}

// Achievements show in arrival order; each takes the lowest free slot, at most MaxShowChengjiu
// at once; the rest wait in chengjiuIDs until a tip has faded out.
void ChengjiuTipHelper::ShowWaiting() {
    for (int32_t id : chengjiuIDs) {
        bool shown = false;
        // Ids remain in chengjiuIDs while on screen, so those that already hold a slot must be
        // passed over here.
        for (const auto& [n, s] : slots_) shown = shown || s == id;
        if (shown) continue;
        int free = 0;
        // Slot numbers start at 1. A number without a matching child object is passed over, so a
        // template with fewer slots simply shows fewer tips.
        for (int n = 1; n <= MaxShowChengjiu; ++n)
            if (!SlotOf(n) && Slot(n)) {
                free = n;
                break;
            }
        // With no slot left the later ids cannot be placed either; Ended calls this method again
        // when one is released.
        if (!free) return;
        ShowInSlot(free, id);
    }
}

void ChengjiuTipHelper::ShowInSlot(int n, int32_t id) {
    ash::SceneObject* slot = Slot(n);
    const Item& item = chengjiuIDDatas[id];
    // Claims the slot before the tweens start, so the next pass of ShowWaiting sees it as taken.
    slots_[n] = id;
    slot->SetActive(true);
    const std::string k = std::to_string(n);
    if (auto img = Find<ash::Image>(slot, "ChengjiuImage_" + k + "/@Chengjiu_Icon_" + k); img.Get() && SpriteManager::Instance)
        SpriteManager::Instance->SetSprite<ash::Image, ash::Image>(item.icon, img.Get(), nullptr, {});
    if (auto t = Find<ash::Text>(slot, "@Text_chengjiuName_" + k); t.Get()) t.Get()->text = item.text;
    auto* group = slot->GetComponent<ash::CanvasGroup>();
    if (!group) group = slot->AddComponent<ash::CanvasGroup>();
    group->alpha = 0;
    ash::Handle<ash::CanvasGroup> g(group);
    // The tip fades in over 2 seconds, stays for 3 and fades out over 1, so a slot is busy for
    // about 6 seconds. The second tween is created only when the first completes, and only if the
    // group still exists.
    ash::tween::Fade(group, 1, 2).SetEase(ash::Ease::InSine).OnComplete([this, g, n, id] {
        if (!g.Get()) return;
        ash::tween::Fade(g.Get(), 0, 1).SetEase(ash::Ease::InSine).SetDelay(3).OnComplete([this, n, id] { Ended(n, id); });
    });
}

void ChengjiuTipHelper::Ended(int n, int32_t id) {
    Activate(Slot(n), false);
    // The slot, the data and the queue entry must all go before ShowWaiting runs. If the id were
    // still queued without a slot, it would be shown again at once.
    slots_.erase(n);
    chengjiuIDDatas.erase(id);
    std::erase(chengjiuIDs, id);
    ShowWaiting();
}

// ---- QuitGame ------------------------------------------------------------------------------------

void QuitGame::Quit() {
    // An installed handler replaces the default quit request entirely; the two never both run.
    if (quitHandler)
        quitHandler();
    else
        Ashframe::RequestClientQuit();
}

void QuitGame::Init() {
    ash::SceneObject* self = sceneObject();
    Btn_chongxinlianjie = Find<ash::Button>(self, "@Btn_chongxinlianjie");
    Btn_quxiao = Find<ash::Button>(self, "@Btn_quxiao");
    Btn_mustLeave = Find<ash::Button>(self, "Btn_MustLeave");
    Text = Find<ash::Text>(self, "Text");
    bg = self->FindChild("bg");
    if (!rayCastTrigger.Get()) rayCastTrigger = self->GetComponent<ash::Image>();
    // Runs on each Init, even when the listeners are already in place, so the dialog always starts
    // closed.
    Hide();
    if (hooked_) return;
    hooked_ = true;
    OnClick(Btn_chongxinlianjie, this, [] { Quit(); });
    OnClick(Btn_mustLeave, this, [] { Quit(); });
    OnClick(Btn_quxiao, this, [this] { Hide(); });
}

void QuitGame::Show() {
    Activate(Btn_chongxinlianjie, true);
    Activate(Btn_quxiao, true);
    Activate(Text, true);
    Activate(bg, true);
    // This dialog offers confirm and cancel, so the button that only allows leaving stays hidden.
    Activate(Btn_mustLeave, false);
    if (auto* t = Text.Get()) t->text = "是否确定退出游戏？";
    if (auto* r = rayCastTrigger.Get()) r->raycastTarget = true;
}

void QuitGame::Hide() {
    Activate(Btn_chongxinlianjie, false);
    Activate(Btn_quxiao, false);
    Activate(Btn_mustLeave, false);
    Activate(Text, false);
    Activate(bg, false);
    // The panel's own object stays active while hidden, so its image must stop taking pointer hits
    // or it would still catch taps.
    if (auto* r = rayCastTrigger.Get()) r->raycastTarget = false;
}

// ---- Reconnection --------------------------------------------------------------------------------

void Reconnection::Init() {
    ash::SceneObject* self = sceneObject();
    Btn_chongxinlianjie = Find<ash::Button>(self, "@Btn_chongxinlianjie");
    Btn_quxiao = Find<ash::Button>(self, "@Btn_quxiao");
    Text = Find<ash::Text>(self, "Text");
    if (!Text.Get()) Text = Find<ash::Text>(self, "&Text");  // a translatable wording
    bg = self->FindChild("bg");
    mask = self->FindChild("mask");
    Hide();
    if (hooked_) return;
    hooked_ = true;
    // Both buttons hand the work to the script side and then close the dialog: this one asks for a
    // new login, the other for a reconnect.
    OnClick(Btn_chongxinlianjie, this, [this] {
        Ashframe::Util::CallMethod("Network", "doReloginByBtn");
        Hide();
    });
    OnClick(Btn_quxiao, this, [this] {
        Ashframe::Util::CallMethod("Network", "doReconnectByBtn");
        Hide();
    });
}

void Reconnection::Show() {
    for (bool on : {true}) {
        Activate(Btn_chongxinlianjie, on);
        Activate(Btn_quxiao, on);
        Activate(Text, on);
        Activate(bg, on);
        Activate(mask, on);
    }
}

void Reconnection::Hide() {
    Activate(Btn_chongxinlianjie, false);
    Activate(Btn_quxiao, false);
    Activate(Text, false);
    Activate(bg, false);
    Activate(mask, false);
}

// ---- SystemSetting -------------------------------------------------------------------------------

namespace {

// A negative stored value is read as full volume, while 0 is kept, so a muted setting survives.
float StoredVolume(const char* key) {
    const float v = Ashframe::Util::GetValueFloat(key);
    return v < 0 ? 1.0f : v;
}

Ashframe::SoundManager* Sound() {
    return Ashframe::AppFacade::Instance().GetManager<Ashframe::SoundManager>(Ashframe::ManagerName::Sound);
}

// Searching backwards from position 0 can only match at the start, so this is a prefix test. It is
// case-sensitive, and an empty address fails it.
bool IsWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

void SystemSetting::Init() {
    ash::SceneObject* self = sceneObject();
    mContainer = self->FindChild("container");
    ash::SceneObject* c = mContainer.Get();
    Btn_RestartApp = Find<ash::Button>(c, "BtnRestartApp");
    // The close button is looked for in the container first and then directly under the panel, so
    // either layout works.
    Btn_CloseUI = Find<ash::Button>(c ? c : self, "BtnClose");
    if (!Btn_CloseUI.Get()) Btn_CloseUI = Find<ash::Button>(self, "BtnClose");
    Slider_Bgm = Find<ash::Slider>(c, "bgmSlider");
    Slider_Music = Find<ash::Slider>(c, "musicSlider");
    Btn_Banner = Find<ash::Button>(c, "@banner");
    if (!hooked_) {
        OnClick(Btn_RestartApp, this, [] { Ashframe::Util::CallMethod("Main", "ReStartGame"); });
        // Closing hides only the container; the panel object stays active, and Show brings the
        // container back.
        OnClick(Btn_CloseUI, this, [this] { Activate(mContainer, false); });
        OnClick(Btn_Banner, this, [] {
            const std::string& url = Ashframe::Settings::Current().makerPageUrl;
            if (!IsWebAddress(url)) return;
            if (HyperlinkText::OpenURL) HyperlinkText::OpenURL(url);
        });
    }
    backgroundVolume = StoredVolume("BGMVolume");
    musisVolume = StoredVolume("MusicVolume");
    // On the first Init the sliders get their stored values before any listener is attached, so
    // filling them in neither writes the settings nor notifies the sound manager.
    if (auto* s = Slider_Bgm.Get()) s->SetValue(backgroundVolume, false);
    if (auto* s = Slider_Music.Get()) s->SetValue(musisVolume, false);
    if (!hooked_) {
        if (auto* s = Slider_Bgm.Get())
            s->onValueChanged.AddListener(this, [this](float v) {
                backgroundVolume = v;
                // The setting is stored on every change, even when no sound manager is there to
                // apply it.
                Ashframe::Util::SetValueFloat("BGMVolume", v);
                if (auto* sound = Sound()) sound->OnNotifyBgmVolumeChange(v);
            });
        if (auto* s = Slider_Music.Get())
            s->onValueChanged.AddListener(this, [this](float v) {
                musisVolume = v;
                Ashframe::Util::SetValueFloat("MusicVolume", v);
                if (auto* sound = Sound()) sound->OnNotifyMusicVolumeChange(v);
            });
    }
    hooked_ = true;
    if (auto text = ash::BuiltinResources::Instance().ReadText("Data/updateApk")) {
        // Keeps the part before the first '|', so "1.2|abc" shows "1.2". Without a '|' the search
        // gives npos and the whole text is shown.
        const std::string version = text->substr(0, text->find('|'));
        if (auto t = Find<ash::Text>(self, "container/@banbenID"); t.Get()) t.Get()->text = version;
    }
}

void SystemSetting::Show() { Activate(mContainer, true); }

void SystemSetting::Start() { FitFatToolPanel(sceneObject()); }
