#pragma once
// The toast messages of the tool panel "ToolTips": plain and icon tips that stack in the slots of
// "Container" and glide upwards, and one prominent event tip ("EventTip/1") that pushes them aside.
// The panel manager's ShowToolTips calls Show and EventShow. Main thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/task/task.h"

namespace ash {
class Text;
class Image;
class CanvasGroup;
class RectTransform;
}  // namespace ash

class ToolTips : public ash::Behaviour {
    ASH_COMPONENT(ToolTips)
public:
    /// A queued tip. `type`: 0 event tip, 1 text tip, 2 icon tip.
    struct Item {
        int32_t type = 1;
        std::string quality;
        std::string icon;
        std::string text;
        float animationTime = 2;
    };
    /// The parts of one slot.
    struct Control {
        ash::Handle<ash::SceneObject> type1, type2, type3;
        ash::Handle<ash::Text> type1Text, type2Text, type3Text;
        ash::Handle<ash::Image> qualityImage, iconImage;
    };
    enum mEventState : int32_t { Idle = 0, ToShow = 1, ShowIng = 2, ToHide = 3 };

    std::vector<ash::Handle<ash::SceneObject>> mTipsObject;
    std::vector<Control> mControls;
    std::vector<float> mTipsY;
    std::deque<Item> mCacheText;
    std::vector<ash::Handle<ash::SceneObject>> mCacheObject;
    ash::Handle<ash::SceneObject> mEventTipsObject;
    Control mEventControls;
    float mEventTipsY = 0;
    std::deque<Item> mCacheEventText;
    int32_t mEventTipState = Idle;
    float mEventTipsAlpha = 0.7f;

    /// A text tip shown for `time` seconds; ignored for an empty text or while an event tip runs.
    void Show(const std::string& text, float time);
    /// An icon tip; ignored for an empty text or icon.
    void Show(const std::string& text, const std::string& icon, float time);
    /// An event tip; ignored for an empty text.
    void EventShow(const std::string& text, float time);

    /// Finds the slots and the event tip (also run by Awake; safe to call again).
    void Collect();

    void Awake() override;
    void Update() override;

private:
    ash::Task TipTask();
    ash::Task EventTask();
    bool EventBusy() const { return mEventTipState != Idle; }
    void SetContainerY(float y);
    bool collected_ = false;
};
