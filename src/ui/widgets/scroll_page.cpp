/*
 * Turns free horizontal scrolling into steps between pages and keeps a row of toggles in step with
 * them. Update refreshes the page list and eases the view towards targethorizontal, except during
 * a drag; the end of a drag goes to Settle, which picks the new target and raises OnPageChanged.
 * ScrollPageMark listens to that event and adds or removes toggles to match the reported count.
 * The page list must exist before an index can be chosen, so SetDefaultIndex refreshes it first.
 */
#include "ui/widgets/scroll_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

// ---- ScrollPage --------------------------------------------------------------------------------

void ScrollPage::Awake() {
    rect = ash::Handle<ash::ScrollRect>(GetComponent<ash::ScrollRect>());
    startime = ash::Time::time();
}

void ScrollPage::UpdatePages() {
    // A scroll view added after this component is picked up here.
    if (!rect.Get()) rect = ash::Handle<ash::ScrollRect>(GetComponent<ash::ScrollRect>());
    ash::ScrollRect* sr = rect.Get();
    ash::RectTransform* content = sr ? sr->content.Get() : nullptr;
    if (!content) return;
    ash::SceneObject* c = content->sceneObject();
    int32_t count = 0;
    for (int i = 0; i < c->childCount(); ++i)
        if (c->GetChild(i)->activeSelf()) ++count;
    // Only a changed count rebuilds the list, so the call is cheap enough for Update to make each
    // frame.
    if (count == PageCount()) return;
    // An emptied content keeps the old pages until new ones appear: settling against pages
    // that are no longer there would report page changes that never happened.
    if (count == 0) return;
    pages.resize(static_cast<size_t>(count));
    // Five pages get 0, 0.25, 0.5, 0.75 and 1. A single page is set to 0 directly, because count -
    // 1 would be a division by zero.
    for (int32_t i = 0; i < count; ++i) pages[i] = count == 1 ? 0.0f : float(i) / float(count - 1);
    // Fewer pages than before: the current page may be gone.
    if (currentPageIndex >= count) {
        currentPageIndex = count - 1;
        targethorizontal = pages.back();
    }
    if (currentPageIndex < 0) currentPageIndex = 0;
    // A drag in progress settles when it ends.
    if (!isDrag) Settle();
}

void ScrollPage::SetDefaultIndex(int32_t index) {
    UpdatePages();
    if (pages.empty()) return;
    if (index < 0 || index >= PageCount()) {
        ash::Log::Warning("ScrollPage.SetDefaultIndex: no page " + std::to_string(index) + " of " +
                          std::to_string(PageCount()) + " on " + sceneObject()->GetName());
        return;
    }
    currentPageIndex = index;
    targethorizontal = pages[index];
    // Raised even when the index was already current, unlike in Settle, so a caller can use it to
    // bring listeners up to date.
    OnPageChanged.Invoke(sceneObject(), PageCount(), index);
}

void ScrollPage::Update() {
    // Until the delay has passed, neither the page list nor the position is touched here, though
    // SetDefaultIndex can already build the list and choose a target.
    if (ash::Time::time() - startime < delay) return;
    UpdatePages();
    ash::ScrollRect* sr = rect.Get();
    if (!sr || isDrag || pages.empty()) return;
    const float p = sr->horizontalNormalizedPosition();
    // With a rate of 10 and a frame of 0.02 s, k is 0.2 and the view covers a fifth of the
    // remaining distance. The clamp keeps a long frame, say 0.5 s giving 5, from overshooting the
    // target.
    const float k = std::clamp(ash::Time::deltaTime() * smooting, 0.0f, 1.0f);
    const float next = p + (targethorizontal - p) * k;
    if (next != p) sr->SetHorizontalNormalizedPosition(next);
}

void ScrollPage::OnBeginDrag(ash::PointerEventData&) { isDrag = true; }

void ScrollPage::OnEndDrag(ash::PointerEventData&) {
    isDrag = false;
    Settle();
}

void ScrollPage::Settle() {
    ash::ScrollRect* sr = rect.Get();
    if (!sr || pages.size() <= 1) return;
    const float p = sr->horizontalNormalizedPosition();
    const float t = targethorizontal;
    // As pages[0] is 0, pages[1] is the distance between pages; the size check above makes it
    // valid. With five pages the limit is 0.25 / 20 = 0.0125, so from page 1 at 0.25 a release at
    // 0.26 returns and one at 0.27 goes on to page 2.
    if (std::fabs(p - t) <= pages[1] / 20) return;  // a small drag glides back
    int32_t next = currentPageIndex;
    if (p > t) {
        if (currentPageIndex < PageCount() - 1) ++next;
    } else if (currentPageIndex > 0) {
        --next;
    }
    if (next == currentPageIndex) return;  // past the first or last page: back to it, quietly
    // Index and target are stored before the event, so a handler that reads them sees the new
    // page.
    currentPageIndex = next;
    targethorizontal = pages[next];
    OnPageChanged.Invoke(sceneObject(), PageCount(), next);
}

// ---- ScrollPageMark ----------------------------------------------------------------------------

void ScrollPageMark::Awake() { Hook(); }
void ScrollPageMark::Start() { Hook(); }
void ScrollPageMark::OnDestroy() { Unhook(); }

void ScrollPageMark::SetScrollPage(ScrollPage* page) {
    scrollPage = ash::Handle<ScrollPage>(page);
    Hook();
}

void ScrollPageMark::Hook() {
    // Awake, Start and SetScrollPage all come here; this test keeps a second listener from being
    // added to the same live scroller. The call from Start catches a scrollPage assigned after
    // Awake.
    if (hookId_ && hooked_ == scrollPage && hooked_.Get()) return;
    Unhook();
    ScrollPage* page = scrollPage.Get();
    if (!page) return;
    hooked_ = scrollPage;
    hookId_ = page->OnPageChanged.AddListener([self = ash::Handle<ScrollPageMark>(this)](ash::SceneObject*, int32_t total,
                                                                                     int32_t current) {
        if (ScrollPageMark* m = self.Get()) m->OnScrollPageChanged(total, current);
    });
}

void ScrollPageMark::Unhook() {
    // Uses hooked_ rather than scrollPage, which may already name the next scroller by the time
    // this runs.
    if (ScrollPage* page = hooked_.Get(); page && hookId_) page->OnPageChanged.RemoveListener(hookId_);
    hooked_ = {};
    hookId_ = 0;
}

void ScrollPageMark::OnScrollPageChanged(int32_t pageCount, int32_t currentPageIndex) {
    // Dots destroyed by someone else no longer count.
    std::erase_if(toggleList, [](const ash::Handle<ash::Toggle>& t) { return !t.Get(); });
    const size_t want = pageCount > 0 ? static_cast<size_t>(pageCount) : 0;
    ash::Toggle* prefab = togglePrefab.Get();
    ash::ToggleGroup* group = toggleGroup.Get();
    if (toggleList.size() < want && prefab && group) {
        ash::SceneObject* holder = group->sceneObject();
        while (toggleList.size() < want) {
            ash::SceneObject* dot = ash::Instantiate(*prefab->sceneObject(), holder);
            if (!dot) break;
            dot->SetActive(true);
            dot->transform()->SetLocalScale({1, 1, 1});
            dot->transform()->SetLocalPosition({0, 0, 0});
            auto* toggle = dot->GetComponent<ash::Toggle>();
            if (!toggle) {
                // A copy without a toggle never enters toggleList, so carrying on would make such
                // copies without end.
                ash::DestroyImmediate(dot);
                break;
            }
            toggle->SetGroup(group);
            toggleList.emplace_back(toggle);
        }
    }
    // Surplus dots are taken from the end, so those that remain keep matching their page index.
    while (toggleList.size() > want) {
        ash::Toggle* last = toggleList.back().Get();
        toggleList.pop_back();
        if (last) ash::DestroyImmediate(last->sceneObject());
    }
    if (currentPageIndex >= 0 && static_cast<size_t>(currentPageIndex) < toggleList.size())
        if (ash::Toggle* t = toggleList[currentPageIndex].Get()) t->SetIsOn(true);
}
