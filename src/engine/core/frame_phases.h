#pragma once
// The phases of one frame, in the order World::Step runs them. This is the one place the order
// is written down; every subsystem that runs per frame hooks into one of these phases with
// World::AddPhaseHook.
//
// Inside a phase the World's own work runs first, then the hooks in the order they were added:
//   Input            hooks only (pointer, touch and key state for this frame)
//   NetworkDispatch  hooks only (socket events handed to scripts)
//   FirstFrame       Start of every component enabled before this frame, in the order added
//   FixedUpdate      0..n steps of Time::fixedDeltaTime: components' FixedUpdate, then hooks
//   Update           components' Update, then hooks (the script looper hooks here)
//   TimedTasks       timed tasks waiting for a frame, a delay or a condition
//   Tweens           hooks only
//   LateUpdate       components' LateUpdate, then hooks
//   Render           hooks only (renderers draw the frame)
//   EndOfFrame       timed tasks waiting for the end of the frame, then hooks
//   DeferredDestroy  objects passed to Destroy are destroyed; scene loads are applied; hooks
//
// Anything added during a phase (a component, a hook, a task) first runs in the next frame.

#include <cstdint>

namespace ash {

enum class Phase : uint8_t {
    Input,
    NetworkDispatch,
    FirstFrame,
    FixedUpdate,
    Update,
    TimedTasks,
    Tweens,
    LateUpdate,
    Render,
    EndOfFrame,
    DeferredDestroy,
};

inline constexpr int kPhaseCount = static_cast<int>(Phase::DeferredDestroy) + 1;

/// A readable name of a phase, for logs.
constexpr const char* PhaseName(Phase p) {
    switch (p) {
        case Phase::Input: return "Input";
        case Phase::NetworkDispatch: return "NetworkDispatch";
        case Phase::FirstFrame: return "FirstFrame";
        case Phase::FixedUpdate: return "FixedUpdate";
        case Phase::Update: return "Update";
        case Phase::TimedTasks: return "TimedTasks";
        case Phase::Tweens: return "Tweens";
        case Phase::LateUpdate: return "LateUpdate";
        case Phase::Render: return "Render";
        case Phase::EndOfFrame: return "EndOfFrame";
        case Phase::DeferredDestroy: return "DeferredDestroy";
    }
    return "?";
}

}  // namespace ash
