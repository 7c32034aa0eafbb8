#pragma once
// Colour components placed on UI graphics, sprites and armature meshes in templates: colour
// loops, flickers, group tints, a fading move and a fixed mesh colour. Their loops run as timed
// tasks or tweens of their own component, so they stop with their objects.
// Threading: main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/task/task.h"

namespace ash {
class Graphic;
class Image;
class SpriteRenderer;
class RenderComponent;
}  // namespace ash

/// Fades a UI graphic from `from` to `to` and back, `loopTime` times, then calls back.
class UIGraphicColorLoop : public ash::Behaviour {
    ASH_COMPONENT(UIGraphicColorLoop)
public:
    ash::Handle<ash::Graphic> graphic;
    ash::Color from = ash::Color::white(), to = ash::Color::white();
    float loopTime = 1, toFromTime = 0.5f, toToTime = 0.5f;
    /// "auto" in templates: loop while enabled, without a callback.
    bool autoLoop = false;
    std::function<void()> callback;

    void SetColor(ash::Color f, ash::Color t) { from = f, to = t; }
    void StartLoopColor(std::function<void()> cb);
    void StopLoopColor();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    ash::Task Loop();
    ash::TaskId task_ = 0;
};

/// Shows `from`, then `to`, in steps, `loopTime` times, then calls back.
class UIGraphicLoopChangeColor : public ash::Behaviour {
    ASH_COMPONENT(UIGraphicLoopChangeColor)
public:
    ash::Handle<ash::Graphic> graphic;
    ash::Color from = ash::Color::white(), to = ash::Color::white();
    float loopTime = 1, keepFromTime = 0.5f, keepToTime = 0.5f;
    std::function<void()> callback;

    void StartLoopChangeGraphicColor(std::function<void()> cb);
    void StopLoopChangeGraphicColorColor();
    void Awake() override;

private:
    ash::Task Loop();
    ash::TaskId task_ = 0;
};

/// Fades a sprite's colour back and forth `mLoopTime` times (0: for ever) while enabled.
class SpriteRendererColorLooper : public ash::Behaviour {
    ASH_COMPONENT(SpriteRendererColorLooper)
public:
    ash::Color mFromColor = ash::Color::white(), mToColor = ash::Color::white();
    float mToToTime = 0.5f, mToFromTime = 0.5f;
    int mLoopTime = 0;

    /// `time` is the number of loops (0 for ever); the loop starts again from `from`.
    void SetColor(ash::Color from, ash::Color to, float toToTime, float toFromTime, int time);
    int loopsDone() const { return loops_; }

    void OnEnable() override;
    void Update() override;

private:
    void Reset();
    ash::SpriteRenderer* sprite_ = nullptr;
    float t_ = 0;
    int loops_ = 0;
    bool towardsTo_ = true;
};

/// An endless sprite colour ping-pong, a one-way image fade, or a fast mesh colour flicker.
class DoColorHelper : public ash::Behaviour {
    ASH_COMPONENT(DoColorHelper)
public:
    enum class DoColorType : uint8_t { SpriteRender = 0, Image = 1, MeshRenderer = 2 };
    DoColorType doColorType = DoColorType::SpriteRender;
    ash::Handle<ash::SpriteRenderer> spriteRender;
    ash::Handle<ash::Image> image;
    ash::Color fromColor = ash::Color::white(), targetColor = ash::Color::white();
    float Time = 1;
    int ImageLoopTimes = -1;  ///< kept for templates; not used
    int loopCount = 0;        ///< steps left in a mesh flicker

    /// Flickers every renderer of the object and its active descendants between `from` and `to`
    /// in 0.08 s steps, `shakeTime` steps in all, starting towards `to`.
    void MeshRendererStartDoColor(ash::Color from, ash::Color to, int shakeTime);

    static constexpr float kStepTime = 0.08f;

    void Awake() override;
    void OnEnable() override;

private:
    void MeshStep(ash::Handle<ash::RenderComponent> r, bool first, bool towardsTo, ash::Color from, ash::Color to);
};

/// Tints a UI subtree and restores it: the graphics and their colours are remembered when the
/// component is created.
class GraphicGroupColorChanger : public ash::Behaviour {
    ASH_COMPONENT(GraphicGroupColorChanger)
public:
    void BindColor(ash::Color color, const std::vector<std::string>& notBindNames);
    void RevertColor();
    void Awake() override;

private:
    struct Remembered {
        ash::Handle<ash::Graphic> graphic;
        ash::Color color;
    };
    std::vector<Remembered> graphics_;
};

/// Moves a graphic between two local positions while fading it out, then hides it.
class GraphicAnimation : public ash::Behaviour {
    ASH_COMPONENT(GraphicAnimation)
public:
    ash::Handle<ash::Graphic> graphic;
    void StartAnimation(ash::Vector3 beginPos, ash::Vector3 endPos, float lastTime);

private:
    ash::Task Animate(ash::Vector3 beginPos, ash::Vector3 endPos, float lastTime);
};

/// Keeps a fixed material colour on the armature mesh (renderer) of its object, also after the
/// object is switched on again.
class DBElementColorKeeper : public ash::Behaviour {
    ASH_COMPONENT(DBElementColorKeeper)
public:
    ash::Color mColor = ash::Color::white();
    bool isBind = false;
    void BindColor(ash::Color color);
    void OnEnable() override;

private:
    void Apply();
};

/// Sets `color` as the "_Color" of `renderer`'s own material (the tint renderers draw with).
void SetRendererColor(ash::RenderComponent& renderer, ash::Color color);
ash::Color RendererColor(ash::RenderComponent& renderer);
