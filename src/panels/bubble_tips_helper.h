#pragma once
// The information boxes of the tool panel "Tools_BubbleTips": skill, buff, ground-cell and
// property boxes anchored to what the player touched, and a speech bubble that can follow a
// character on the screen. Scripts reach the one instance as BubbleTipsHelper.Instance.
// Coordinates are in the UI's reference units (width 720). Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/task/task.h"

namespace ash {
class Text;
class Image;
class RectTransform;
class Camera;
}  // namespace ash

class BubbleTipsHelper : public ash::Behaviour {
    ASH_COMPONENT(BubbleTipsHelper)
public:
    /// The live instance (the last one created), or nullptr.
    static BubbleTipsHelper* Instance();

    ash::Handle<ash::SceneObject> skillObj, costNode;
    ash::Handle<ash::Image> skillIcon;
    ash::Handle<ash::Text> skillText, skillName;
    ash::Handle<ash::SceneObject> buffObj, buffTypeObj;
    ash::Handle<ash::Image> buffMemberIcon, buffStypeIcon, buffTypeIcon;
    ash::Handle<ash::Text> buffText;
    ash::Handle<ash::SceneObject> groundObject;
    ash::Handle<ash::RectTransform> groundObjectMoveAble;
    ash::Handle<ash::Text> goundIntroText;
    bool isShowGroundObject = false;
    ash::Handle<ash::SceneObject> propertyObject;
    ash::Handle<ash::RectTransform> propertyObjectAble;
    ash::Handle<ash::Text> propertyText;
    ash::Handle<ash::SceneObject> talkObject;
    ash::Handle<ash::RectTransform> talkTextBG;
    ash::Handle<ash::Text> talkText;
    /// The arrow images, index = arrow type (the talk object's children named "Arrow<n>" when the
    /// template sets none).
    std::vector<ash::Handle<ash::RectTransform>> TalkArrows;
    std::function<void()> callBack;
    bool clickScreenStop = false;
    bool isTalking = false;
    ash::Vector2 defaultTalkBGPos{0, 0};
    ash::Vector2 defaultTalkBGSize{680, 150};

    /// The camera of "GameManager/UGUI/uicamera", looked up on each use (null: an overlay canvas).
    ash::Camera* uiCamera() const;

    void ShowSkillInfo(const std::string& icon, const std::string& text, const std::string& skillName,
                       int skillLevel, int skillCost, ash::SceneObject* attatchGo);
    void HideSkillInfo();
    void ShowBuffInfo(const std::string& memberIcon, const std::string& styleIcon, const std::string& typeIcon,
                      const std::string& text, ash::SceneObject* attatchGo);
    void HideBuffInfo();
    /// `pressPostion` is a screen position in pixels.
    void ShowGrondInfo(const std::string& text, ash::Vector2 pressPostion);
    void HideGroundInfo();
    void ShowPropertyInfo(const std::string& text, ash::SceneObject* attachedGameObject);
    void ShowPropertyInfo(const std::string& text, ash::Vector2 textBoxSize, ash::Vector2 textBoxAnchor,
                          ash::Vector2 textBoxPivot);
    void HidePropertyInfo();
    /// A speech bubble; `direction` is the arrow type. Without an object the bubble is fixed.
    void ShowTalkText(const std::string& text, ash::SceneObject* attachedGameObject, ash::Vector2 offset,
                      float delayHideTime, int direction, bool clickScreenStop, std::function<void()> callBack);
    /// Ends the shown bubble (calling its callback), unless `go` is the talk object itself and
    /// touches on the screen do not end bubbles.
    void StopTalkText(ash::SceneObject* go);

    void Awake() override;
    void OnDestroy() override;

private:
    ash::Task Talk(std::string text, ash::Handle<ash::SceneObject> target, ash::Vector2 offset, float delayHideTime,
                   int arrow);
    void EndTalk();
    void FitTextToContent();
    static constexpr float kMaxTextWidth = 500;
    void PlaceBubble(ash::SceneObject* target, ash::Vector2 offset, int arrow);
    /// `world` as a local point of `in`'s rectangle, through the UI camera.
    ash::Vector2 LocalPoint(ash::Vector3 world, ash::RectTransform* in) const;
    void MoveAbove(ash::SceneObject* box, ash::SceneObject* target, float raise);
    void CollectByName();
    ash::TaskId talkTask_ = 0;
};
