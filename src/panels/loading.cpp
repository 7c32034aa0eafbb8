/*
 * Drives the loading screen's widgets on request: bar, percentage, status labels, download items,
 * tips and background picture. The two progress setters and the download setter each put the
 * screen into a complete state, so they can be called in turn without a reset between them. None
 * of them makes the screen visible; that is left to EnableLoading, because Awake hides the
 * background object. Widgets are held by handle and an empty one is skipped.
 */
#include "panels/loading.h"

#include <cmath>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/assets/builtin_resources.h"
#include "resources/sprite_manager.h"

namespace {

void SetActive(ash::SceneObject* o, bool on) {
    if (o) o->SetActive(on);
}

// Switches the object that owns the component, not the component itself. Scene object handles are
// passed through Get() instead, which picks the overload above.
template <class T>
void SetActive(const ash::Handle<T>& h, bool on) {
    if (T* c = h.Get()) c->sceneObject()->SetActive(on);
}

void SetText(const ash::Handle<ash::Text>& h, std::string s) {
    if (ash::Text* t = h.Get()) t->text = std::move(s);
}

// The built-in login picture, found by name in its built-in sprite set.
std::shared_ptr<ash::Sprite> LoginPicture() {
    // Without a match the result is null, and SetLoadingBG then leaves the current picture and
    // tint alone.
    for (const auto& a : ash::BuiltinResources::Instance().LoadAll(Loading::kLoginBGSet, ash::Sprite::kTypeName))
        if (a->GetName() == Loading::kLoginBG) return std::dynamic_pointer_cast<ash::Sprite>(a);
    return nullptr;
}

}  // namespace

// Rounding matters because 0.29f times 100 is slightly below 29, which plain truncation would show
// as 28%. The value is not clamped: 1.2 gives "120%".
std::string Loading::PercentText(float value) {
    // Round half to even, as the fraction's percentage is shown everywhere.
    const double pct = std::nearbyint(static_cast<double>(value) * 100.0);
    return std::to_string(static_cast<long long>(pct)) + "%";
}

void Loading::Awake() {
    if (ash::Image* bg = LoadingBG.Get()) bg->sceneObject()->SetActive(false);
    gm = Ashframe::AppFacade::Instance().GetManagerByName(Ashframe::ManagerName::Game);
}

void Loading::ShowDownloadItems(bool show) {
    SetActive(downTextImage, show);
    SetActive(downTextPrpgress, show);
    SetActive(downTextSpeed, show);
}

// A key that matches no child turns off every label but the last.
void Loading::ShowLabel(const std::string& key) {
    ash::SceneObject* node = uiNode.Get();
    if (!node) return;
    // The last child is never switched.
    for (int i = 0; i + 1 < node->childCount(); ++i) {
        ash::SceneObject* c = node->GetChild(i);
        c->SetActive(c->GetName() == key);
    }
}

void Loading::SetLoadingProgress(float value) {
    ShowDownloadItems(false);
    if (ash::Image* bar = loadingProgressImage.Get()) bar->SetFillAmount(value);
    ShowLabel(kIsLoading);
    SetActive(loadingProgressText, true);
    SetText(loadingProgressText, PercentText(value));
}

void Loading::SetLoadingProgress(const std::string& tips, float value, const std::string& extra) {
    ShowDownloadItems(false);
    if (ash::Image* bar = loadingProgressImage.Get()) bar->SetFillAmount(value);
    ShowLabel(tips);
    SetActive(downloadTips.Get(), tips != kDownLoadingRs);
    SetActive(loadingProgressText, true);
    SetText(loadingProgressText, PercentText(value) + extra);
}

void Loading::SetDownLoadingInfo(const std::string& tips, float value, const std::string& extra) {
    ShowDownloadItems(true);
    if (ash::Image* bar = loadingProgressImage.Get()) bar->SetFillAmount(value);
    // Hides the last child too, unlike ShowLabel. The notice is set after this loop, so it would
    // keep its state even if it were a direct child of this node.
    if (ash::SceneObject* node = uiNode.Get())
        for (int i = 0; i < node->childCount(); ++i) node->GetChild(i)->SetActive(false);
    SetActive(downloadTips.Get(), tips != kDownLoadingRs);
    SetText(downTextPrpgress, PercentText(value));
    SetText(downTextSpeed, extra);
}

void Loading::SetLoadingBG(const std::string& bgName) {
    ash::Image* bg = LoadingBG.Get();
    if (!bg) return;
    const std::string name = bgName.empty() ? std::string(kLoginBG) : bgName;
    if (name == kLoginBG) {
        if (auto sprite = LoginPicture()) {
            bg->sprite = std::move(sprite);
            // White undoes the darkening left by an earlier named picture.
            bg->color = ash::Color::white();
        }
        return;
    }
    SpriteManager* sprites = SpriteManager::Instance;
    if (!sprites) return;
    // The callbacks hold a handle rather than the raw pointer, so one that runs after the image is
    // gone does nothing.
    ash::Handle<ash::Image> target(bg);
    sprites->SetSprite(
        name, [target](const std::shared_ptr<ash::Sprite>& s) {
            if (ash::Image* i = target.Get()) i->sprite = s;
        },
        {},
        [target](std::shared_ptr<ash::Sprite>, std::shared_ptr<ash::Material>) {
            // Darkens the picture behind the progress bar.
            if (ash::Image* i = target.Get()) i->color = ash::Color{0.55f, 0.55f, 0.55f, 1};
        });
}

void Loading::EnableLoading(bool show) {
    if (ash::Image* bg = LoadingBG.Get()) bg->sceneObject()->SetActive(show);
}

void Loading::SetLoadingBaseInfo(const std::string& tips, const std::string& name) {
    SetText(loadingTips, tips);
    SetText(mazeName, name);
    // An empty name also clears the text, so no earlier name remains.
    SetActive(mazeNameBG.Get(), !name.empty());
}

void Loading::SetFont(std::shared_ptr<ash::Font> font) {
    for (const auto* h : {&loadingProgressText, &loadingTips, &mazeName, &downTextPrpgress, &downTextSpeed})
        if (ash::Text* t = h->Get()) t->font = font;
}
