#pragma once
// The start-up component on "GameManager".

#include "base/main_settings.h"
#include "engine/core/component.h"

namespace Ashframe {

/// The start-up component. Its four build settings (platform, server, publish, mainScene) are
/// set on the component in the first scene. On its first frame it classifies the screen,
/// applies the server choice, platform and publish mode, derives the update addresses and
/// starts the application facade. Main thread only.
class Main : public ash::Behaviour, public MainSettings {
    ASH_COMPONENT(Main)
public:
    void Start() override;
};

}  // namespace Ashframe
