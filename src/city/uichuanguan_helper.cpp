/*
 * Drives the hero list frame by frame. Start caches the layout element and the scroll content that
 * Update works on; Update then sizes the list by its visible heroes and checks the talking hero's
 * height against the two marker objects. SetIsShow(false) suspends both steps.
 */
#include "city/uichuanguan_helper.h"

#include <string>

#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "panels/bubble_tips_helper.h"

void UIChuanguanHelper::Start() {
    show_ = true;
    // Start clears the index, so a talking hero has to be set after it has run.
    currentTalkIndex = -1;
    if (ash::ScrollRect* s = scrollRect.Get()) {
        layout_ = ash::Handle<ash::LayoutElement>(s->GetComponent<ash::LayoutElement>());
        list_ = s->content;
    }
}

void UIChuanguanHelper::Update() {
    if (!show_) return;
    ash::ScrollRect* scroll = scrollRect.Get();
    ash::RectTransform* list = list_.Get();
    if (!scroll || !list) return;
    int active = 0;
    ash::SceneObject* node = list->sceneObject();
    // Inactive children don't count: six items with two switched off make four, which is below
    // kScrollFrom, so the list takes its content's height and doesn't scroll.
    for (int i = 0; i < node->childCount(); ++i) active += node->GetChild(i)->activeSelf() ? 1 : 0;
    const bool scrolls = active >= kScrollFrom;
    scroll->SetEnabled(scrolls);
    if (ash::LayoutElement* l = layout_.Get()) l->preferredHeight = scrolls ? kScrollHeight : list->rect().height;

    if (currentTalkIndex == -1) return;
    // Items are found by name, so index 2 needs a child called "@chaguanHeroItem2".
    ash::SceneObject* hero = node->FindChild(kHeroItem + std::to_string(currentTalkIndex));
    ash::SceneObject *top = maxPoint.Get(), *bottom = minPoint.Get();
    if (!hero || !top || !bottom) return;
    const float y = hero->transform()->position().y;
    if (y > top->transform()->position().y || y < bottom->transform()->position().y)
        if (BubbleTipsHelper* tips = BubbleTipsHelper::Instance()) tips->StopTalkText(nullptr);
}

void RegisterCityComponents() {
    ash::ComponentRegistry::Instance()
        .Register<UIChuanguanHelper>()
        .Field("maxPoint", &UIChuanguanHelper::maxPoint)
        .Field("minPoint", &UIChuanguanHelper::minPoint)
        .Field("scrollRect", &UIChuanguanHelper::scrollRect);
}
