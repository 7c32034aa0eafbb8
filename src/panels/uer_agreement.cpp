/*
 * Runs the agreement panel from the first display to the stored answer. Start fills dic with the
 * four permission rows, wires the buttons and draws the state; the toggles change dic or
 * isAgreeGou and refresh the widgets. OnAgree either shows a timed hint or hands the stored action
 * to GetThePermission, whose task waits for the chosen permissions, stores the preference and then
 * runs the action. The hint and the permission wait each have a task id, which is 0 when idle, so
 * a new start replaces the old task.
 */
#include "panels/uer_agreement.h"

#include "base/unattended.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/task/task.h"
#include "panels/hyperlink_text.h"

namespace {

// Indexed by row number minus 1, so the order must match the rows in the template, and the loop in
// Start needs four entries: row 2 takes index 1, the storage permission.
const char* const kRowPermissions[] = {
    "android.permission.READ_PHONE_STATE",
    "android.permission.WRITE_EXTERNAL_STORAGE",
    "android.permission.ACCESS_COARSE_LOCATION",
    "android.permission.RECORD_AUDIO",
};

// Depth-first search that tests a child before its own children and before its next sibling; `o`
// itself is not tested. A match deep under the first child therefore wins over one that is the
// second child.
ash::SceneObject* FindDescendant(const ash::SceneObject* o, const std::string& name) {
    for (int i = 0; i < o->childCount(); ++i) {
        ash::SceneObject* c = o->GetChild(i);
        if (c->GetName() == name) return c;
        if (ash::SceneObject* d = FindDescendant(c, name)) return d;
    }
    return nullptr;
}

void SetActive(ash::SceneObject* o, bool on) {
    if (o) o->SetActive(on);
}

}  // namespace

ash::SceneObject* UerAgreement::Named(const std::string& name) const {
    // Named children are the descendants whose names carry "@"; the first one in hierarchy
    // order wins, as the panel's binding component collects them.
    return FindDescendant(sceneObject(), name);
}

void UerAgreement::Hook(const ash::Handle<ash::Button>& b, std::function<void()> fn) {
    if (ash::Button* btn = b.Get()) btn->onClick.AddListener(this, std::move(fn));
}

void UerAgreement::Start() {
    needMust.clear();
    if (!luaBehaviour.Get()) luaBehaviour = sceneObject()->GetComponentByName("LuaBehaviour");

    dic.clear();
    for (int32_t k = 1; k <= 4; ++k) {
        PermissionInfo info;
        info.dex = k;
        info.isActiveInspector = true;
        info.select = false;
        info.isMust = false;
        // Each row starts as optional, so needMust stays empty here and RefreshChoices shows the
        // active agree button even when nothing is chosen.
        info.permissionString = kRowPermissions[k - 1];
        if (info.isMust) needMust.push_back(k);
        dic[k] = std::move(info);
    }

    SetActive(agreedisBtnImageGou.Get(), isAgreeGou);
    SetActive(agreeGouTip.Get(), false);
    Hook(agreeGouBtn, [this] { OnTick(); });

    RefreshRows();
    RefreshChoices();

    Hook(agreeBtn1, [this] { ToggleRow(1); });
    Hook(agreeBtn2, [this] { ToggleRow(2); });
    Hook(agreeBtn3, [this] { ToggleRow(3); });
    Hook(agreeBtn4, [this] { ToggleRow(4); });
    Hook(agreeBtn, [this] { OnAgree(); });
    Hook(agreedisBtn, [this] { OnDisagree(); });
    // agreegrayBtn does nothing.

    if (Ashframe::AutoConfirmDialogs()) {
        ash::Log::Info("auto-confirm: user agreement accepted without a person");
        // OnAgree only shows the hint while this is false, so it must be set before the call. No
        // row is selected yet, so no permission is requested on this path.
        isAgreeGou = true;
        SetActive(agreedisBtnImageGou.Get(), true);
        OnAgree();
    }
}

void UerAgreement::RefreshRows() {
    for (const auto& [k, info] : dic) {
        const std::string n = std::to_string(k);
        ash::SceneObject* row = Named("@AgreementItem" + n);
        if (!info.isActiveInspector) {
            SetActive(row, false);
            continue;
        }
        if (row) {
            row->SetActive(true);
            // Sibling indexes start at 0, so row 3 goes to index 2. The map runs in ascending key
            // order, which puts the rows in place from the front.
            row->SetSiblingIndex(k - 1);
        }
        SetActive(Named("@AgreementItemMust" + n), info.isMust);
        SetActive(Named("@AgreementItemNomust" + n), !info.isMust);
    }
}

void UerAgreement::RefreshChoices() {
    bool allRequired = true;
    for (const auto& [k, info] : dic) {
        const std::string n = std::to_string(k);
        SetActive(Named("@AgreementItemBGmust" + n), info.select);
        SetActive(Named("@AgreementItemBGnomust" + n), !info.select);
        // One required row without a choice is enough to swap the agree button for the grey one;
        // optional rows have no say. Hidden rows are counted too, because isActiveInspector is not
        // looked at here.
        if (info.isMust && !info.select) allRequired = false;
    }
    SetActive(Named("@AgreementBtn"), allRequired);
    SetActive(Named("@AgreementBtnGray"), !allRequired);
}

void UerAgreement::ToggleRow(int32_t k) {
    auto it = dic.find(k);
    if (it == dic.end()) return;
    it->second.select = !it->second.select;
    RefreshChoices();
}

void UerAgreement::OnTick() {
    isAgreeGou = !isAgreeGou;
    SetActive(agreedisBtnImageGou.Get(), isAgreeGou);
}

void UerAgreement::OnAgree() {
    if (!isAgreeGou) {
        // A second press restarts the hint, so it stays for the full time after the latest press
        // and the earlier task cannot hide it too soon.
        if (tipTask_) StopTask(tipTask_);
        tipTask_ = StartTask(TipTask());
        return;
    }
    // The action is copied at this point; a later SetAgreementBtnEvent does not change a
    // permission task that is already running.
    GetThePermission(action);
}

void UerAgreement::OnDisagree() { ash::Application::Quit(); }

ash::Task UerAgreement::TipTask() {
    SetActive(agreeGouTip.Get(), true);
    co_await ash::Seconds(kTipTime);
    tipTask_ = 0;
    SetActive(agreeGouTip.Get(), false);
}

void UerAgreement::SetAgreementBtnEvent(std::function<void()> c) { action = std::move(c); }

void UerAgreement::SetActiveGameObject(bool b) { sceneObject()->SetActive(b); }

void UerAgreement::GetThePermission(std::function<void()> ac) {
    std::vector<std::string> chosen;
    for (const auto& [k, info] : dic)
        if (info.select) chosen.push_back(info.permissionString);
    // Replaces a task that is still waiting, whose `ac` then never runs. The new one works on a
    // copy of the choices, so toggling a row afterwards has no effect on it.
    if (permTask_) StopTask(permTask_);
    permTask_ = StartTask(PermissionTask(std::move(chosen), std::move(ac)));
}

ash::Task UerAgreement::PermissionTask(std::vector<std::string> permissions, std::function<void()> ac) {
    size_t current = 0;
    bool requested = false;
    while (current < permissions.size()) {
        if (Ashframe::Util::HasGetPermission(permissions[current])) {
            // Granted: on to the next one at once, so the last grant completes this frame.
            ++current;
            requested = false;
            continue;
        }
        if (!requested) {
            // Asked once; a refusal leaves the task re-checking every frame without asking again.
            Ashframe::Util::GetPermission(permissions[current]);
            requested = true;
        }
        co_await ash::EndOfFrame();
    }
    // Reached only when each chosen permission is granted, or at once for an empty list. The id is
    // cleared and the preference stored before `ac` runs, so `ac` sees the finished state and may
    // start a new request.
    permTask_ = 0;
    Ashframe::Util::SetValue(kHasEnter, "true");
    if (ac) ac();
}

void UerAgreement::SetAgreementContent(const std::string& /*content*/) {
    if (ash::SceneObject* o = Named("@AgreeContentText"))
        if (auto* h = o->GetComponent<HyperlinkText>()) h->SetVerticesDirty();
}
