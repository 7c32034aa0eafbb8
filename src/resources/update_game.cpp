#include "resources/update_game.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "base/unattended.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/task/task.h"
#include "resources/version_updater.h"

namespace {

// Unattended retry answers in a row (process-wide: the dialog object goes with each answer).
int g_autoRetriesInARow = 0;

// The wait before the n-th unattended retry answer in a row.
double AutoRetryDelay(int n) { return n <= 0 ? 0.0 : std::min(16.0, 0.5 * std::pow(2.0, n - 1)); }

std::string Replace0(std::string text, const std::string& value) {
    const auto at = text.find("{0}");
    if (at != std::string::npos) text.replace(at, 3, value);
    return text;
}

// The shortest decimal text of a 32-bit float ("1.5", "12.25", "9.99").
std::string Shortest(float v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

// Cut, not rounded, to two decimals: multiply by 100, drop the fraction, divide by 100.
float Cut2(float v) { return std::trunc(v * 100.0f) / 100.0f; }

}  // namespace

std::string UpdateGame::SizeText(int64_t n) {
    if (n < 1024) return std::to_string(n) + "B";
    if (n < 1048576) return Shortest(Cut2(static_cast<float>(n) / 1024.0f)) + "KB";
    return Shortest(Cut2(static_cast<float>(n) / 1048576.0f)) + "MB";
}

void UpdateGame::Init() {
    isUpdateApk = false;
    ash::SceneObject* self = sceneObject();
    auto find = [self](const char* name) { return self->FindChild(name); };
    ash::SceneObject* confirm = find("Btn_Confirm");
    ash::SceneObject* cancel = find("Btn_quxiao");
    ash::SceneObject* text = find("Text");
    Btn_Confirm = confirm ? confirm->GetComponent<ash::Button>() : nullptr;
    Btn_quxiao = cancel ? cancel->GetComponent<ash::Button>() : nullptr;
    Text = text ? text->GetComponent<ash::Text>() : nullptr;
    bg = find("bg");
    rayCastTrigger = self->GetComponent<ash::Graphic>();
    Hide();
    // Init may run again on the same dialog: the buttons keep one listener each.
    if (ash::Button* b = Btn_Confirm.Get()) {
        if (confirmHook_) b->onClick.RemoveListener(confirmHook_);
        confirmHook_ = b->onClick.AddListener(this, [this] { CloseGame(); });
    }
    if (ash::Button* b = Btn_quxiao.Get()) {
        if (cancelHook_) b->onClick.RemoveListener(cancelHook_);
        cancelHook_ = b->onClick.AddListener(this, [this] { CloseQuit(); });
    }
}

void UpdateGame::Hide() {
    if (ash::Button* b = Btn_Confirm.Get()) b->sceneObject()->SetActive(false);
    if (ash::Button* b = Btn_quxiao.Get()) b->sceneObject()->SetActive(false);
    if (ash::Text* t = Text.Get()) t->sceneObject()->SetActive(false);
    if (ash::SceneObject* o = bg.Get()) o->SetActive(false);
    if (ash::Graphic* g = rayCastTrigger.Get()) g->raycastTarget = false;
    if (autoTask_) StopTask(autoTask_);
    autoTask_ = 0;
}

void UpdateGame::ShowAll(const std::string& text, bool setText) {
    if (ash::Button* b = Btn_Confirm.Get()) b->sceneObject()->SetActive(true);
    if (ash::Button* b = Btn_quxiao.Get()) b->sceneObject()->SetActive(true);
    if (ash::Text* t = Text.Get()) {
        t->sceneObject()->SetActive(true);
        if (setText) t->text = text;
    }
    if (ash::SceneObject* o = bg.Get()) o->SetActive(true);
    if (ash::Graphic* g = rayCastTrigger.Get()) g->raycastTarget = true;
    if (Ashframe::AutoConfirmDialogs()) {
        if (autoTask_) StopTask(autoTask_);
        autoTask_ = StartTask(AutoConfirm(autoDelay_));
    }
}

void UpdateGame::Show(int64_t size, std::function<void()> conAction, std::function<void()> cancelAction) {
    isUpdateApk = false;
    confirmCallBack = std::move(conAction);
    cacelCallBack = std::move(cancelAction);
    g_autoRetriesInARow = 0;
    autoDelay_ = 0;
    ShowAll(size <= 0 ? std::string(kRestartText) : Replace0(kUpdateSizeText, SizeText(size)), true);
}

void UpdateGame::ShowComfirmDowan(int32_t type, int64_t size, std::function<void()> conAction,
                                  std::function<void()> cancelAction) {
    confirmCallBack = std::move(conAction);
    cacelCallBack = std::move(cancelAction);
    autoDelay_ = Ashframe::AutoConfirmDialogs() ? AutoRetryDelay(++g_autoRetriesInARow) : 0.0;
    switch (type) {
        case 1: ShowAll(kNoNetworkText, true); break;
        case 2: ShowAll(Replace0(kUnstableLeftText, SizeText(size)), true); break;
        case 3: ShowAll(kUnstableText, true); break;
        default: ShowAll({}, false); break;  // the text stays as it was
    }
}

void UpdateGame::ShowUpdateApk(const std::string& size, const std::string& apkName) {
    isUpdateApk = true;
    mUpdateApkName = apkName;
    autoDelay_ = 0;
    ShowAll(Ashframe::Util::IsWifi() ? std::string(kNewVersionText) : Replace0(kNewVersionMobileText, size), true);
}

void UpdateGame::CloseGame() {
    Hide();
    if (isUpdateApk) {
        // The downloader lives on the dialog: the dialog stays while it downloads.
        VersionUpdater* updater = GetComponent<VersionUpdater>();
        if (!updater) updater = sceneObject()->AddComponent<VersionUpdater>();
        // A failed download asks again: confirm retries the download, cancel quits.
        ash::Handle<UpdateGame> self(this);
        updater->onFailed = [self](const std::string&) {
            if (UpdateGame* g = self.Get()) g->ShowAll(kUnstableText, true);
        };
        updater->BeginPackageDownload(mUpdateApkName);
        return;
    }
    Finish(confirmCallBack);
}

void UpdateGame::CloseQuit() {
    if (isUpdateApk) {
        ash::Application::Quit();
        return;
    }
    Hide();
    Finish(cacelCallBack);
}

void UpdateGame::Finish(std::function<void()> cb) {
    // The callback may open a new dialog or tear this one down: nothing of this component is
    // touched after it runs.
    ash::Handle<ash::SceneObject> self(sceneObject());
    if (cb) cb();
    if (ash::SceneObject* o = self.Get()) ash::Destroy(o);
}

ash::Task UpdateGame::AutoConfirm(double delaySeconds) {
    if (delaySeconds > 0) {
        // A permanent fault must not turn an unattended run into a tight retry loop.
        ash::Log::Info("auto-confirm: answering the retry question in " + Shortest(static_cast<float>(delaySeconds)) + " s");
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(delaySeconds);
        co_await ash::Until([until] { return std::chrono::steady_clock::now() >= until; });
    }
    co_await ash::NextFrame();
    autoTask_ = 0;
    ash::Log::Info("auto-confirm: update dialog confirmed without a person: " +
                   (Text.Get() ? Text.Get()->text : std::string()));
    CloseGame();
}
