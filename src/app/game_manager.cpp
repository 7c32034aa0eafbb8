#include "app/game_manager.h"

#include "engine/core/scene_object.h"

namespace Ashframe {

void GameManager::Awake() {
    // The object holding every manager must outlive scene changes.
    if (ash::SceneObject* root = sceneObject()->root()) root->SetSurvivesSceneLoad(true);
}

}  // namespace Ashframe
