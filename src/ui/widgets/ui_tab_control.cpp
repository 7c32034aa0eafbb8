/*
 * Switches a row of tabs by showing and hiding objects. Start hooks the unselected look of each
 * tab, and a tap then runs through TabClick, which resets the whole row before Select shows one
 * tab and reports it. Select hides nothing of the other tabs, so its callers must reset first.
 */
#include "ui/widgets/ui_tab_control.h"

#include <stdexcept>

#include "ui/widgets/ui_listener.h"

namespace {
// An empty handle is skipped, which lets a tab go without a page.
void Show(const ash::Handle<ash::SceneObject>& h, bool on) {
    if (ash::SceneObject* o = h.Get()) o->SetActive(on);
}
}  // namespace

void UITabControl::Start() {
    // Tabs added before this point are hooked by the loop below, later ones by AddItem.
    started_ = true;
    for (const Item& item : mItems) HookItem(item);
    // SetDefaultTabindex(2) called before Start stores 1, so this test fails and that choice
    // stands.
    if (defaultIndex == 0 && !mItems.empty()) {
        ResetTabs();
        Select(0);
    }
}

void UITabControl::HookItem(const Item& item) {
    UIListener* l = UIListener::Get(item.mDeactiveObject.Get());
    if (!l) return;
    // The tab's tap belongs to this control alone.
    l->onClick.RemoveAllListeners();
    // The listener sits on another object and may outlive this control, hence the handle instead
    // of a plain pointer.
    l->onClick.AddListener([self = ash::Handle<UITabControl>(this)](ash::SceneObject* g) {
        if (UITabControl* c = self.Get()) c->TabClick(g);
    });
}

void UITabControl::ResetTabs() {
    for (const Item& item : mItems) {
        Show(item.mDeactiveObject, true);
        Show(item.mActiveObject, false);
        Show(item.mRelatedPage, false);
    }
}

void UITabControl::Select(size_t i) {
    // Set first, so code run by showing the page already reads the new index.
    showIndex = static_cast<int32_t>(i);
    // Copied: showing a page may run code that changes the list.
    const Item item = mItems[i];
    Show(item.mDeactiveObject, false);
    Show(item.mActiveObject, true);
    Show(item.mRelatedPage, true);
    if (auto* l = sceneObject()->GetComponent<UIListener>()) l->OnTabClick(static_cast<int32_t>(i));
}

void UITabControl::TabClick(ash::SceneObject* g) {
    ResetTabs();
    if (!g) return;
    // The first match wins; without one the row stays unselected and showIndex keeps its value.
    for (size_t i = 0; i < mItems.size(); ++i)
        if (mItems[i].mDeactiveObject.Get() == g) {
            Select(i);
            return;
        }
}

void UITabControl::SetDefaultTabindex(int32_t index) {
    ResetTabs();
    // With three tabs, 3 selects index 2, while 0 and 4 stop here with defaultIndex unchanged.
    if (index < 1 || index > ItemCount()) return;
    defaultIndex = index - 1;
    Select(static_cast<size_t>(index - 1));
}

void UITabControl::AddItem(ash::SceneObject* active, ash::SceneObject* deactive, ash::SceneObject* page) {
    mItems.push_back({active, deactive, page});
    if (started_) HookItem(mItems.back());
}

namespace ash {

nlohmann::json FieldTraits<UITabControl::Item>::Write(const UITabControl::Item& v, const FieldRefs& refs) {
    return {{"mActiveObject", refs.Write(v.mActiveObject.Get())},
            {"mDeactiveObject", refs.Write(v.mDeactiveObject.Get())},
            {"mRelatedPage", refs.Write(v.mRelatedPage.Get())}};
}

void FieldTraits<UITabControl::Item>::Read(UITabControl::Item& v, const nlohmann::json& j, const FieldRefs& refs) {
    if (!j.is_object()) throw std::invalid_argument("expected a tab object");
    auto one = [&](const char* key, Handle<SceneObject>& out) {
        auto it = j.find(key);
        // Clearing the handle keeps an old reference from surviving a read into a used item.
        if (it == j.end() || it->is_null()) {
            out = {};
            return;
        }
        FieldTraits<Handle<SceneObject>>::Read(out, *it, refs);
    };
    one("mActiveObject", v.mActiveObject);
    one("mDeactiveObject", v.mDeactiveObject);
    one("mRelatedPage", v.mRelatedPage);
}

}  // namespace ash
