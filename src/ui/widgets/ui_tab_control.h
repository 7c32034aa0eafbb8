#pragma once
// UITabControl: a row of tabs, each with a selected look, an unselected look (the object that is
// tapped) and an optional page shown with it. Exactly the tapped tab shows its selected look and
// its page; the control reports the tab through the UIListener on its own object, when it has one
// (onTabClick, 0-based index).
//
// Threading: main thread only.

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"

class UIListener;

class UITabControl : public ash::Behaviour {
    ASH_COMPONENT(UITabControl)

public:
    /// One tab.
    struct Item {
        /// Shown while the tab is selected.
        ash::Handle<ash::SceneObject> mActiveObject;
        /// Shown while it is not; tapping it selects the tab.
        ash::Handle<ash::SceneObject> mDeactiveObject;
        /// The page shown with the tab; may be empty.
        ash::Handle<ash::SceneObject> mRelatedPage;
    };

    /// The tab last shown (0-based).
    int32_t showIndex = 0;
    std::vector<Item> mItems;
    /// Template setting (0-based): with 0 the first tab is selected on the first frame.
    int32_t defaultIndex = 0;

    /// Selects the tab at the 1-based `index` and reports it (index - 1). An index outside
    /// 1..item count only resets every tab to its unselected look.
    void SetDefaultTabindex(int32_t index);
    /// A tap on `g`: every tab is reset, then the tab whose unselected look is `g` (if any) is
    /// selected and reported.
    void TabClick(ash::SceneObject* g);
    /// Appends a tab. After the first frame its tap is hooked at once.
    void AddItem(ash::SceneObject* active, ash::SceneObject* deactive, ash::SceneObject* page);
    int32_t ItemCount() const { return static_cast<int32_t>(mItems.size()); }

    void Start() override;

private:
    void HookItem(const Item& item);
    void ResetTabs();
    void Select(size_t i);
    bool started_ = false;
};

namespace ash {
/// Tabs in templates: {"mActiveObject": ref, "mDeactiveObject": ref, "mRelatedPage": ref}, each
/// reference as the registry writes them ({"path": ...} or null); missing keys are empty.
template <>
struct FieldTraits<UITabControl::Item> {
    static constexpr bool kIsRef = true;
    static nlohmann::json Write(const UITabControl::Item& v, const FieldRefs& refs);
    static void Read(UITabControl::Item& v, const nlohmann::json& j, const FieldRefs& refs);
};
}  // namespace ash
