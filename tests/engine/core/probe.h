/*
 * Turns engine callbacks into text entries, each stamped with the current frame number, so that a
 * test can compare a whole sequence of calls at once.
 */
#pragma once
// A component that records every engine call it receives, for call-order tests.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

namespace ash::test {

using CallLog = std::vector<std::string>;

class Probe : public Behaviour {
    ASH_COMPONENT(Probe)

public:
    // Without a log the probe stays silent but still runs onUpdate.
    explicit Probe(CallLog* log = nullptr, std::string label = {}) : log_(log), label_(std::move(label)) {}

    void Awake() override { Record("Awake"); }
    void OnEnable() override { Record("OnEnable"); }
    void Start() override { Record("Start"); }
    void Update() override {
        // Recorded first, so entries caused by the callback come after it.
        Record("Update");
        if (onUpdate) onUpdate();
    }
    void LateUpdate() override { Record("LateUpdate"); }
    void OnDisable() override { Record("OnDisable"); }
    void OnDestroy() override { Record("OnDestroy"); }
    void OnApplicationPause(bool p) override { Record(p ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationFocus(bool f) override { Record(f ? "Focus(true)" : "Focus(false)"); }
    void OnApplicationQuit() override { Record("Quit"); }

    std::function<void()> onUpdate;

private:
    // Label "x" in frame 1 gives "x.Awake@1"; an empty label gives "Awake@1".
    void Record(const char* what) {
        if (!log_) return;
        std::string entry = label_.empty() ? what : label_ + "." + what;
        log_->push_back(entry + "@" + std::to_string(Time::frameCount()));
    }
    // Not owned; must outlive the probe.
    CallLog* log_;
    std::string label_;
};

}  // namespace ash::test
