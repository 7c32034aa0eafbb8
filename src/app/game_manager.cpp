/*
 * Takes the client from launch to running scripts as a chain of tasks: application version check,
 * extraction if needed, manifest check, downloads, resource initialisation, preloading, script
 * start. A failed download leads to a retry check that rejoins the chain at the downloads or at
 * resource initialisation. The tasks and the worker's callbacks share downLoadItems, the current
 * index, firstUnfinished_ and isDownFail; whoever refills the list also resets both positions.
 * Progress goes to the loading panel and to the boot observer. The rest shows the click effect and
 * passes pause and quit on to the scripts.
 */
#include "app/game_manager.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/app_const.h"
#include "base/facade.h"
#include "base/noti_const.h"
#include "base/util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/template_asset.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/net/http.h"
#include "engine/particles/particle_system.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/core/text_util.h"
#include "panels/bubble_tips_helper.h"
#include "platform/sdk_manager.h"
#include "resources/db_animation_manager.h"
#include "resources/resource_down_manager.h"
#include "resources/resource_manager.h"
#include "resources/sprite_manager.h"
#include "resources/thread_manager.h"
#include "resources/update_extract.h"
#include "resources/update_http.h"
#include "resources/version_file.h"
#include "script/lua_manager.h"
#include "script/network_manager.h"
#include "script/util_call.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"

namespace Ashframe {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLoadError = "加载资源出错了";

// The fixed message for the debug console, and the same with what was missing for the log.
void LogLoadError(const std::string& what) {
    Util::LogError(kLoadError);
    ash::Log::Error(std::string(kLoadError) + ": " + what);
}

// One observer for the whole process, built on first use, so it does not depend on the order in
// which static objects are initialised.
GameManager::BootObserver& Observer() {
    static GameManager::BootObserver observer;
    return observer;
}

using ash::Trim;

// The part of a frame the download loop may spend taking finished files.
constexpr auto kDownloadFrameBudget = std::chrono::milliseconds(2);

// Splits a worker report "first|speed" at its last "|" (a speed text never holds one).
std::pair<std::string, std::string> SplitReport(const std::string& text) {
    // "a|b.lua|35kb/s" gives "a|b.lua" and "35kb/s"; a text without a bar is returned whole with
    // an empty speed.
    const size_t bar = text.rfind('|');
    if (bar == std::string::npos) return {text, {}};
    return {text.substr(0, bar), text.substr(bar + 1)};
}

// 1023 gives "1023 B", 1536 gives "1.5 KiB" and 1048575 gives "1023.99 KiB", because the decimals
// are cut and not rounded up to 1024.
std::string SizeWords(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576) return CutDecimalText(static_cast<float>(bytes) * 0.0009765625f) + " KiB";
    return CutDecimalText(static_cast<float>(bytes) / 1048576.0f) + " MiB";
}

}  // namespace

std::string CutDecimalText(float value) {
    if (!std::isfinite(value)) return "0";
    char buf[128];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string text(buf, end);
    if (const size_t dot = text.find('.'); dot != std::string::npos) {
        // Keeps the point and two digits after it. The loop that drops zeros stops at the point at
        // the latest, so zeros of the whole part, as in "100.004", survive.
        if (text.size() > dot + 3) text.resize(dot + 3);
        // A cut can leave zeros ("0.00" from 0.000001); they say nothing.
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A small negative value loses its digits but not its sign: -0.004 is cut to "-0.00", then to
    // "-0".
    if (text == "-0") text = "0";
    return text;
}

// A finished item counts with its full manifest size, whatever its last progress report said. With
// files of 1 MiB and 2 MiB, the first finished and the second at 512 KiB, the text starts "
// (1.5MB/3MB" and the fraction is 0.5.
DownloadProgressText MakeDownloadProgressText(const std::vector<DownloadItem>& items, const std::string& currentSpeed) {
    DownloadProgressText out;
    for (const DownloadItem& item : items) {
        out.totalBytes += item.totalByteSize;
        out.doneBytes += item.finished ? item.totalByteSize : item.currentByteSize;
    }
    const float d = static_cast<float>(out.doneBytes);
    const float s = static_cast<float>(out.totalBytes);
    float dn, sn;
    // Totals above 1 MiB count in MiB, smaller ones in KiB; the label says which.
    const char* unit = "MB";
    // The comparison is strict, so a total of exactly 1 MiB is shown as "1024KB".
    if (s / 1048576.0f > 1.0f) {
        dn = d / 1048576.0f;
        sn = s / 1048576.0f;
    } else {
        dn = d * 0.0009765625f;
        sn = s * 0.0009765625f;
        unit = "KB";
    }
    // An empty total would give 0 / 0; a file larger than the manifest said, more than 1.
    out.fraction = s > 0 ? std::min(d / s, 1.0f) : 0.0f;
    // With no current item, or before its first report, the speed is empty and this fixed text is
    // shown.
    const std::string speed = currentSpeed.empty() ? "133kb/s" : currentSpeed;
    out.text = " (" + CutDecimalText(dn) + unit + "/" + CutDecimalText(sn) + unit + "   " + speed + ")";
    return out;
}

// Same event kind as other stops, but with the last field of BootEvent set to true, which Report
// leaves at its default; the zeros are the done and total counts.
void GameManager::ReportFailure(std::string text) {
    if (BootObserver& o = Observer()) o(BootEvent{BootEvent::Kind::Stopped, std::move(text), 0, 0, true});
}

void GameManager::OnPackageDownloadFailed(const std::string& error) {
    // apkOffer_ is filled in by PackageCheckTask when it offers a package; until then the general
    // wording is used.
    ReportFailure((apkOffer_.empty() ? std::string("the application package") : apkOffer_) +
                  " cannot be downloaded: " + error);
}

void GameManager::SetBootObserver(BootObserver observer) { Observer() = std::move(observer); }

void GameManager::Report(BootEvent::Kind kind, std::string text, int64_t done, int64_t total) {
    if (BootObserver& o = Observer()) o(BootEvent{kind, std::move(text), done, total});
}

// The index is checked against the list because the list can be replaced by a shorter one. The
// pointer goes into the vector, so do not keep it across a co_await or a refill.
DownloadItem* GameManager::downLoadingItem() {
    if (!downLoadingIndex_ || *downLoadingIndex_ >= downLoadItems.size()) return nullptr;
    return &downLoadItems[*downLoadingIndex_];
}

int64_t GameManager::TotalSize() const {
    int64_t s = 0;
    for (const DownloadItem& item : downLoadItems) s += item.totalByteSize;
    return s;
}

void GameManager::Awake() {
    isDownFail = false;
    showFail = false;
    // The object holding every manager must outlive scene changes.
    if (ash::SceneObject* root = sceneObject()->root()) root->SetSurvivesSceneLoad(true);
}

// ---- boot flow ----------------------------------------------------------------------------------

void GameManager::Init() {
    // One boot flow per process: a second one would extract and download over the first.
    if (bootStarted_) return;
    bootStarted_ = true;
    if (ash::SceneObject* root = sceneObject()->root()) root->SetSurvivesSceneLoad(true);
    StartTask(PackageCheckTask());
}

ash::Task GameManager::PackageCheckTask() {
    co_await ash::NextFrame();
    Report(BootEvent::Kind::Step, "checking the application version (" + AppConst::VersionCodeAddress + ")");
    auto request = UpdateHttp().Send({.url = AppConst::VersionCodeAddress});
    // The shared pointer in the coroutine frame keeps the transfer alive while the lambda polls it
    // through the raw pointer.
    const ash::HttpTransfer* pending = request.get();
    co_await ash::Until([pending] { return pending->done(); });

    if (request->result().ok()) {
        std::optional<std::string> local = ash::BuiltinResources::Instance().ReadText("Data/updateApk");
        const std::string& remote = request->result().body;
        // Without a built-in version text or with an empty answer there is nothing to compare, and
        // the boot goes on as if no package were offered.
        if (local && !local->empty() && !remote.empty()) {
            if (std::optional<VersionFile> offer = ApkUpdateToOffer(remote, *local)) {
                Report(BootEvent::Kind::Stopped, "a new application package is offered: " + offer->apkName +
                                                     " (version " + offer->version + "; this client is version " +
                                                     VersionFile::Parse(*local).version + ")");
                // Kept for OnPackageDownloadFailed, which opens its message with it.
                apkOffer_ = "the application package " + offer->apkName + " of version " + offer->version +
                            " (the update server's Data/updateApk.txt; this client is version " +
                            VersionFile::Parse(*local).version + ", built in)";
                if (PanelManager* panels = PanelMgr())
                    panels->ShowUpdateApk(offer->size, offer->apkName);
                else
                    ash::Log::Error("GameManager: no panel manager to offer the application package");
                // Ends the chain here: with a package on offer, neither extraction nor the content
                // update is started.
                co_return;
            }
        }
    } else {
        Report(BootEvent::Kind::Step, "the version file cannot be read (" + request->result().error + "); going on");
    }
    CheckExtractResource();
    ash::Application::SetSleepTimeout(ash::SleepTimeout::NeverSleep);
    ash::Application::SetTargetFrameRate(AppConst::GameFrameRate);
}

// Both branches meet again, since ExtractTask starts UpdateCheckTask at its end.
void GameManager::CheckExtractResource() {
    if (DecideExtraction(Util::DataPath(), Util::AppContentPath()))
        StartTask(ExtractTask());
    else
        StartTask(UpdateCheckTask());
}

ash::Task GameManager::ExtractTask() {
    co_await ash::NextFrame();
    // The panel manager is looked up again on each check, so the wait also covers one that appears
    // later.
    co_await ash::Until([this] {
        PanelManager* p = PanelMgr();
        return p && p->HasShowLogo();
    });
    Report(BootEvent::Kind::Step, "extracting the package content (" + Util::AppContentPath() + ")");

    const std::string data = Util::DataPath();
    const std::string content = Util::AppContentPath();
    std::error_code ec;
    // Starts from an empty folder, so files of an earlier content set do not linger. Both paths
    // are joined to file names by plain concatenation and must therefore end with a slash.
    if (fs::exists(data, ec)) fs::remove_all(data, ec);
    fs::create_directories(data, ec);
    if (ec) ash::Log::Error("GameManager: cannot create the data folder " + data + ": " + ec.message());
    fs::remove(data + "files.txt", ec);

    fs::copy_file(content + "files.txt", data + "files.txt", fs::copy_options::overwrite_existing, ec);
    if (ec) ash::Log::Error("GameManager: cannot copy " + content + "files.txt: " + ec.message());

    // The copied list is read right away (nothing else writes it meanwhile), so that the files
    // are copied on worker threads from now on; each is still reported on its own frame, in
    // list order, once it is in place.
    std::vector<std::string> files;
    try {
        const std::string text = Util::GetFileText(data + "files.txt");
        size_t start = 0;
        // The "<=" lets the pass after a final newline run; it yields an empty field, which is
        // dropped. A last line without a newline is read as well, and setting start to one past
        // the end stops the loop. Only the text before the first bar counts: "lua/a.lua|x|12"
        // gives "lua/a.lua".
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            std::string field = Trim(line.substr(0, line.find('|')));
            if (!field.empty()) files.push_back(std::move(field));
            start = end + 1;
        }
    } catch (const std::exception& e) {
        // If the list cannot be read, files stays empty: the loop below does not run, nothing is
        // divided by n, and the flow goes on to the update check.
        ash::Log::Error(e.what());
    }
    // Stops and joins with the task should the manager go away mid-extraction.
    auto copier = std::make_unique<ExtractionCopier>(content, data, files);
    co_await ash::EndOfFrame();

    if (PanelManager* panels = PanelMgr()) {
        panels->SetLoadingBaseInfo("", "");
        panels->SetLoadingBG("");
        panels->EnableLoading(true);
    }
    const size_t n = files.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& file = files[i];
        facade().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("正在解包文件:>") + file);
        // The copier is asked by position, so files must keep the order and content it was given
        // above.
        std::string error;
        // A missing packaged file is left out; the resource manager reports it when it is needed.
        if (!copier->Wait(i, &error)) ash::Log::Error("GameManager: " + error);
        // The panel gets the share before this file, the observer the count including it: with
        // four files the bar shows 0, 0.25, 0.5 and 0.75 while the reports count 1 to 4.
        if (PanelManager* panels = PanelMgr())
            panels->SetLoadingProgress(NotiConst::ExtractResource, static_cast<float>(i) / static_cast<float>(n));
        Report(BootEvent::Kind::ExtractProgress, file, static_cast<int64_t>(i + 1), static_cast<int64_t>(n));
        co_await ash::EndOfFrame();
    }

    copier.reset();
    if (PanelManager* panels = PanelMgr()) panels->EnableLoading(false);
    // Set only after each listed file has been waited for, so an extraction cut off midway never
    // gets here.
    Util::SetValue(kExtractFlagKey, "true");
    facade().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("解包完成!!!"));
    co_await ash::Seconds(0.1f);
    StartTask(UpdateCheckTask());
}

// The member holds the latest check. Callers keep their own shared pointer while they wait, so a
// newer check does not destroy the one they are reading.
std::shared_ptr<ManifestCheck> GameManager::StartManifestCheck() {
    pendingCheck_ = ManifestCheck::Start();
    return pendingCheck_;
}

ash::Task GameManager::UpdateCheckTask() {
    co_await ash::NextFrame();
    co_await ash::Until([this] {
        PanelManager* p = PanelMgr();
        return p && p->HasShowLogo();
    });
    Report(BootEvent::Kind::Step, "checking for updated content (" + AppConst::WebUrl + ")");
    std::shared_ptr<ManifestCheck> check = StartManifestCheck();
    const ManifestCheck* pending = check.get();
    co_await ash::Until([pending] { return pending->done(); });

    const ManifestCheckResult& result = check->result();
    // A failed check does not stop the boot; the client starts with the content it already has.
    if (!result.ok) {
        facade().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("更新失败!>"));
        Report(BootEvent::Kind::Step, "the update check failed (" + result.error + "); using the content on this device");
        OnResourceInited();
        co_return;
    }
    // These three belong together: an old index or firstUnfinished_ would point at unrelated items
    // of the new list.
    downLoadItems = result.items;
    downLoadingIndex_.reset();
    firstUnfinished_ = 0;
    if (downLoadItems.empty()) {
        Report(BootEvent::Kind::Step, "the content is up to date");
        OnResourceInited();
        co_return;
    }
    const int64_t total = TotalSize();
    Report(BootEvent::Kind::Step, "an update is offered: " + std::to_string(downLoadItems.size()) + " files, " +
                                      SizeWords(total));
    PanelManager* panels = PanelMgr();
    if (!panels) {
        ash::Log::Error("GameManager: no panel manager to offer the update");
        co_return;
    }
    // The dialog may be answered after this manager is gone. The handle then yields null and the
    // answer is dropped, where a captured this would dangle.
    ash::Handle<GameManager> self(this);
    // The task ends once the dialog is up. Nothing continues by itself: accepting starts the
    // downloads, declining quits.
    panels->ShowUpdate(
        total,
        [self] {
            if (GameManager* g = self.Get()) g->StartDownloads();
        },
        [self] {
            if (GameManager* g = self.Get()) g->Quit("the update was declined");
        });
}

void GameManager::StartDownloads() {
    ResourceDownManager* worker = ResDownMgr();
    if (!worker) {
        ash::Log::Error("GameManager: no download worker (\"ResourceDownManager\")");
        return;
    }
    // Hooked on every start: scripts may have put their own callbacks on the worker meanwhile.
    ash::Handle<GameManager> self(this);
    worker->AddEvent([self](const NotiData& d) {
        if (GameManager* g = self.Get()) g->OnDownloadEvent(d);
    });
    worker->AddFailEvent([self] {
        if (GameManager* g = self.Get()) g->OnDownloadFailed();
    });
    // Stops a loop left from an earlier start, so that two of them do not walk the same list and
    // move the current index against each other.
    if (downloadTask_) StopTask(downloadTask_);
    downloadTask_ = StartTask(DownloadTask());
}

void GameManager::ShowLoadingPanel() {
    if (PanelManager* panels = PanelMgr()) {
        panels->SetLoadingBaseInfo("", "");
        panels->SetLoadingBG("");
        panels->EnableLoading(true);
    }
}

// Sums the whole list on each call, so finished files and the partial bytes of the current one are
// both counted.
void GameManager::ShowDownloadProgress() {
    const DownloadItem* current = downLoadingItem();
    DownloadProgressText p = MakeDownloadProgressText(downLoadItems, current ? current->currentSpeed : std::string());
    if (PanelManager* panels = PanelMgr()) panels->SetDownLoadingProgress(NotiConst::downLoadingRs, p.fraction, p.text);
    Report(BootEvent::Kind::DownloadProgress, p.text, p.doneBytes, p.totalBytes);
}

ash::Task GameManager::DownloadTask() {
    ShowLoadingPanel();
    Report(BootEvent::Kind::Step, "downloading " + std::to_string(downLoadItems.size()) + " files, " +
                                      SizeWords(TotalSize()));
    // Every file's transfer starts now and runs ahead in the background; the loop below still
    // takes them one by one in manifest order, and goes on without waiting for a frame when a
    // file is already there.
    if (ResourceDownManager* worker = ResDownMgr()) {
        std::vector<ThreadEvent> events;
        events.reserve(downLoadItems.size());
        for (const DownloadItem& item : downLoadItems) events.push_back(ThreadEvent::ForItem(item));
        worker->Prefetch(events);
    }
    uint64_t budgetFrame = 0;
    auto budgetStart = std::chrono::steady_clock::now();
    // Compares with the live size on each pass, since the list can be replaced while the task is
    // suspended.
    for (size_t i = 0; i < downLoadItems.size(); ++i) {
        if (isDownFail) co_return;
        // Files that are already there finish in a row; past a slice of the frame, the rest wait
        // for the next one, so that a large batch never stalls a frame.
        for (;;) {
            // A new frame number opens a new slice. If each file takes 0.6 ms, the check passes at
            // 0, 0.6, 1.2 and 1.8 ms and fails at 2.4, so four files are taken in that frame. Once
            // over the budget, the inner loop is left only after the frame number has changed.
            if (ash::Time::frameCount() != budgetFrame) {
                budgetFrame = ash::Time::frameCount();
                budgetStart = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() - budgetStart <= kDownloadFrameBudget) break;
            ShowDownloadProgress();
            co_await ash::EndOfFrame();
            if (isDownFail) co_return;
        }
        // Set before the worker is asked, because OnDownloadEvent credits bytes and speed to the
        // item this index names.
        downLoadingIndex_ = i;
        ResourceDownManager* worker = ResDownMgr();
        if (!worker) {
            ash::Log::Error("GameManager: no download worker (\"ResourceDownManager\")");
            co_return;
        }
        worker->BeginDownload(ThreadEvent::ForItem(downLoadItems[i]));
        // The list may be refilled meanwhile (CheckUpdate from a script): then this phase is over.
        while (i < downLoadItems.size() && !downLoadItems[i].finished) {
            // OnDownloadFailed has raised the flag and started a retry check, which decides how
            // the flow continues; this loop just ends.
            if (isDownFail) co_return;
            ShowDownloadProgress();
            co_await ash::EndOfFrame();
        }
    }
    ShowDownloadProgress();
    co_await ash::EndOfFrame();
    if (PanelManager* panels = PanelMgr()) panels->EnableLoading(false);
    downLoadingIndex_.reset();
    // Zero means no task, so a later StartDownloads has nothing to stop.
    downloadTask_ = 0;
    OnResourceInited();
}

void GameManager::OnDownloadEvent(const NotiData& data) {
    // Events without a text parameter are ignored.
    const std::string* text = data.ParamText();
    if (!text) return;
    if (data.evName == NotiConst::UPDATE_DOWNLOAD) {
        auto [file, speed] = SplitReport(*text);
        // The first item of that file still waiting: should a file be listed twice, each report
        // finishes one item, and none waits for ever. Items before firstUnfinished_ are all
        // finished, so the search starts there.
        while (firstUnfinished_ < downLoadItems.size() && downLoadItems[firstUnfinished_].finished) ++firstUnfinished_;
        // With a, b, a in the list, the first report for a finishes item 0 and the second item 2.
        for (size_t k = firstUnfinished_; k < downLoadItems.size(); ++k) {
            DownloadItem& item = downLoadItems[k];
            if (!item.finished && item.localFile == file) {
                item.finished = true;
                break;
            }
        }
        // The speed goes to the item on display, even if the finished file is another one that was
        // fetched ahead.
        if (DownloadItem* current = downLoadingItem()) current->currentSpeed = speed;
    } else if (data.evName == NotiConst::UPDATE_PROGRESS) {
        auto [bytes, speed] = SplitReport(*text);
        DownloadItem* current = downLoadingItem();
        if (!current) return;
        // The count is taken only if the whole text is a number that fits 32 bits. "2048|35kb/s"
        // sets 2048 bytes; "2048x" or a larger number keeps the former count, while the speed is
        // still updated.
        int32_t got = 0;
        auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), got);
        if (ec == std::errc() && end == bytes.data() + bytes.size()) current->currentByteSize = got;
        current->currentSpeed = speed;
    }
    // "UpdateExtract" is not used by this flow.
}

void GameManager::OnDownloadFailed() {
    // Raised first: DownloadTask tests it after its waits and ends, leaving the list to the retry
    // check.
    isDownFail = true;
    showFail = false;
    Report(BootEvent::Kind::Step, "a download failed; checking the update server again");
    StartTask(RetryCheckTask(false));
}

// Runs with false right after a failure, when the user is still to be asked, and with true once
// the user has confirmed, when the downloads start without another question.
ash::Task GameManager::RetryCheckTask(bool reload) {
    std::shared_ptr<ManifestCheck> check = StartManifestCheck();
    const ManifestCheck* pending = check.get();
    co_await ash::Until([pending] { return pending->done(); });
    const ManifestCheckResult& result = check->result();
    if (!result.ok) {
        showFail = true;
        // Type 3 when a network is available, type 1 when not. The remaining size is unknown
        // because the check failed, hence 0.
        ShowRetryDialog(Util::NetAvailable() ? 3 : 1, 0);
        co_return;
    }
    downLoadItems = result.items;
    downLoadingIndex_.reset();
    firstUnfinished_ = 0;
    // Nothing left to fetch means the content is complete after all, so the boot goes on without
    // asking.
    if (downLoadItems.empty()) {
        isDownFail = false;
        showFail = false;
        OnResourceInited();
        co_return;
    }
    if (reload) {
        // Must be cleared before StartDownloads, since DownloadTask returns at once while the flag
        // is set.
        isDownFail = false;
        showFail = false;
        StartDownloads();
        co_return;
    }
    showFail = true;
    // Asks with the size of what the new check still lists, not of the original update.
    ShowRetryDialog(2, TotalSize());
}

void GameManager::ShowRetryDialog(int32_t type, int64_t size) {
    Report(BootEvent::Kind::Step, type == 1   ? "the network is unavailable; asking to retry"
                                  : type == 2 ? "the connection is unstable; asking to retry the remaining " +
                                                    SizeWords(size)
                                              : "the connection is unstable; asking to retry");
    PanelManager* panels = PanelMgr();
    if (!panels) {
        ash::Log::Error("GameManager: no panel manager to ask for a retry");
        return;
    }
    ash::Handle<GameManager> self(this);
    PanelManager::Action confirm = [self, type] {
        GameManager* g = self.Get();
        if (!g) return;
        // The network dialogs (types 1 and 3) clear the flags before checking again; the
        // unstable-connection dialog (type 2) only once the new check has succeeded, which the
        // reloading check does anyway.
        if (type != 2) {
            g->isDownFail = false;
            g->showFail = false;
        }
        // Should this check fail too, it opens the dialog again, so the user can go on retrying or
        // decline.
        g->StartTask(g->RetryCheckTask(true));
    };
    PanelManager::Action cancel = [self] {
        if (GameManager* g = self.Get()) g->Quit("the retry was declined");
    };
    panels->ShowComfirmDowan(type, size, confirm, cancel);
}

// The callback runs only when there is something to download, and then with true; on a failed
// check or up-to-date content it is not called. This refills the list but downloads nothing:
// StartDownloads is a separate step.
void GameManager::CheckUpdate(std::function<void(bool)> callBack) { StartTask(CheckUpdateTask(std::move(callBack))); }

ash::Task GameManager::CheckUpdateTask(std::function<void(bool)> callBack) {
    std::shared_ptr<ManifestCheck> check = StartManifestCheck();
    const ManifestCheck* pending = check.get();
    co_await ash::Until([pending] { return pending->done(); });
    const ManifestCheckResult& result = check->result();
    if (!result.ok) co_return;
    downLoadItems = result.items;
    downLoadingIndex_.reset();
    firstUnfinished_ = 0;
    if (!downLoadItems.empty() && callBack) callBack(true);
}

// Reached from the update check, the finished downloads and the retry check. A missing resource
// manager or an unreadable manifest ends the boot here with a failure report.
void GameManager::OnResourceInited() {
    Report(BootEvent::Kind::Step, "initialising resources (" + Util::GetRelativePath() + ")");
    ResourceManager* resources = ResMgr();
    if (!resources) {
        ash::Log::Error("GameManager: no resource manager (\"ResourceManager\")");
        ReportFailure("no resource manager");
        return;
    }
    ash::Handle<GameManager> self(this);
    const bool ok = resources->Initialize(ResourceManager::kManifestBundle, [self] {
        GameManager* g = self.Get();
        if (!g) return;
        if (PanelManager* panels = g->PanelMgr()) {
            // The panel manager is initialised before PreloadTask starts, as that task creates
            // tool panels and sets the font through it.
            panels->OnInit();
            g->StartTask(g->PreloadTask());
            if (ash::SceneObject* logo = panels->FindToolUI("Logo")) ash::Destroy(logo);
        } else {
            ash::Log::Error("GameManager: no panel manager (\"PanelManager\")");
            // Preloading still runs without a panel manager: its panel steps test for null and are
            // skipped, and the scripts are started all the same.
            g->StartTask(g->PreloadTask());
        }
        ResourceManager* rm = g->ResMgr();
        // Not needed for the boot: if it is missing, the error is logged, effectGo stays empty and
        // Update shows no click effect.
        auto effect = rm ? rm->LoadPrefab(kClickEffectBundle, kClickEffectAsset) : std::nullopt;
        if (effect && !effect->empty() && (*effect)[0])
            g->effectGo = (*effect)[0];
        else
            LogLoadError(std::string("the click effect \"") + kClickEffectAsset + "\" of " + kClickEffectBundle);
    });
    if (!ok)
        ReportFailure("the bundle manifest \"StreamingAssets\" cannot be read from " + Util::GetRelativePath() +
                      "; the scripts cannot start");
}

ash::Task GameManager::PreloadTask() {
    Report(BootEvent::Kind::Step, "preloading registries and tool panels");
    auto progress = [this](float value) {
        if (PanelManager* panels = PanelMgr()) panels->SetLoadingProgress(NotiConst::LoadingRs, value);
    };
    // The bar moves in fixed steps and not by measured work: 0, 0.2 before the registries, 0.7
    // before the tool panels, then 0.9 and 1.
    progress(0);
    if (PanelManager* panels = PanelMgr()) {
        panels->SetLoadingBaseInfo("", "");
        panels->SetLoadingBG("");
        panels->EnableLoading(true);
    }
    co_await ash::NextFrame();
    co_await ash::Seconds(0.3f);

    progress(0.2f);
    if (SpriteManager::Instance)
        SpriteManager::Instance->LoadSpirteFromAb();
    else
        ash::Log::Warning("GameManager: no sprite registry (SpriteManager) to load");
    co_await ash::Seconds(0.1f);

    if (DBAnimationManager::Instance)
        DBAnimationManager::Instance->LoadDBFromAb();
    else
        ash::Log::Warning("GameManager: no animation registry (DBAnimationManager) to load");
    co_await ash::Seconds(0.1f);

    if (SoundManager* sound = SoundMgr()) sound->LoadUpdateAudioFromAb();
    co_await ash::Seconds(0.1f);

    progress(0.7f);
    // The tool panels are created before InitStart below, so they are there when the scripts
    // begin.
    if (PanelManager* panels = PanelMgr()) {
        for (const char* tool : {"Tools_BubbleTips", "Tools_Waiting", "ToolTips"}) panels->CreateToolsUI(tool);
    }
    co_await ash::Seconds(0.1f);
    progress(0.9f);
    co_await ash::Seconds(0.1f);
    progress(1.0f);
    co_await ash::Seconds(0.1f);

    // A font that cannot be loaded costs a warning only; the scripts start either way.
    if (ResourceManager* resources = ResMgr()) {
        auto fonts = resources->LoadFont("simkai.cask3d", "simkai");
        if (fonts && !fonts->empty() && (*fonts)[0]) {
            if (PanelManager* panels = PanelMgr()) panels->SetFont((*fonts)[0]);
        } else {
            ash::Log::Warning("GameManager: the UI font \"simkai\" is missing; the default font is used");
        }
    }
    Report(BootEvent::Kind::Step, "starting the scripts");
    if (LuaManager* host = LuaMgr()) {
        const bool started = host->InitStart();
        // Set whether or not the start succeeded: it says that the boot flow has come to its end,
        // not that the scripts run.
        bootFinished_ = true;
        if (started)
            Report(BootEvent::Kind::Finished, "the scripts are running");
        else
            ReportFailure("the scripts failed to start: " + host->startError());
    } else {
        ash::Log::Error("GameManager: no script host (\"LuaManager\")");
        ReportFailure("no script host");
    }
}

std::shared_ptr<ash::TemplateAsset> GameManager::Generate3DManger(const std::string& abAssetsName) {
    std::string bundle = abAssetsName;
    // Only the bundle name is lowered; the asset keeps its case. "MapRoot" is looked up as
    // "MapRoot" in "maproot" plus AppConst::ExtName. The result is null, with a logged error, when
    // it is not found.
    bundle = ash::ToLowerAscii(bundle);
    ResourceManager* resources = ResMgr();
    auto found = resources ? resources->LoadPrefab(bundle + AppConst::ExtName, abAssetsName) : std::nullopt;
    if (found && !found->empty() && (*found)[0]) return (*found)[0];
    LogLoadError("the template \"" + abAssetsName + "\" of " + bundle + AppConst::ExtName);
    return nullptr;
}

std::shared_ptr<ash::TemplateAsset> GameManager::GenerateSimulateMapHelper(const std::string& abAssetsName) {
    return Generate3DManger(abAssetsName);
}

void GameManager::Quit(const std::string& why) {
    // Reported before the quit request, so that the observer learns the reason.
    Report(BootEvent::Kind::Stopped, why + "; quitting");
    ash::Application::Quit();
}

// ---- per frame and lifecycle --------------------------------------------------------------------

void GameManager::Update() {
    if (ash::Input::GetKey(ash::KeyCode::Escape)) {
        if (SDKManager* sdk = SDKMgr()) sdk->ShowExit();
    }
    if (!effectGo) return;
    // Mouse and touch are alternatives, so a press seen as both in one frame gives one effect. A
    // touch counts only in the frame it begins, not while the finger rests or moves.
    if (ash::Input::GetMouseButtonDown(0)) {
        ShowClickEffect(ash::Input::mousePosition());
    } else if (ash::Input::touchCount() > 0) {
        const ash::Touch t = ash::Input::GetTouch(0);
        if (t.phase == ash::TouchPhase::Began) ShowClickEffect({t.position.x, t.position.y, 0});
    }
}

void GameManager::ShowClickEffect(ash::Vector3 screen) {
    PanelManager* panels = PanelMgr();
    ash::Camera* camera = panels ? panels->UICamera() : nullptr;
    // Without a panel manager or its camera the screen point cannot be converted, so no effect is
    // made.
    if (!camera) return;
    point = camera->ScreenToWorldPoint({screen.x, screen.y, 4});
    ash::SceneObject* ugui = sceneObject()->FindChild("UGUI");
    ash::SceneObject* copy = effectGo->Instantiate(ugui);
    if (!copy) return;
    copy->transform()->SetPosition(point);
    if (auto* ps = copy->GetComponentInChildren<ash::ParticleSystem>(true)) ps->Play();
    // The copy's renderers are put on the "UI" sorting layer, whatever layer the template was made
    // with.
    for (ash::RenderComponent* r : copy->GetComponentsInChildren<ash::RenderComponent>(true)) r->SetSortingLayerName("UI");
    // Each press makes a new copy, so each is given a limited life; otherwise they would pile up
    // in the scene.
    ash::Destroy(copy, kClickEffectLife);
}

void GameManager::OnApplicationPause(bool paused) {
    if (paused)
        if (BubbleTipsHelper* bubbles = BubbleTipsHelper::Instance()) bubbles->HidePropertyInfo();
    // Called on pausing and on resuming alike, with the flag telling which; the bubbles above are
    // hidden on pausing only.
    Util::CallMethod("Network", "recordCutOutProgress", paused);
}

void GameManager::OnApplicationQuit() { Util::CallMethod("Main", "OnAppQuit"); }

void GameManager::OnDestroy() {
    // The network manager is unloaded while the script host is still open; keep this order.
    if (NetworkManager* net = NetMgr()) net->Unload();
    if (LuaManager* host = LuaMgr()) host->Close();
    ash::Log::Debug("~GameManager was destroyed");
}

}  // namespace Ashframe
