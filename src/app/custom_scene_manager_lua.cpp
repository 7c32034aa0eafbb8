// Script binding of the scene flow manager. Its operations join with the scene flow.

#include "app/custom_scene_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(CustomSceneManager) {
    reg.Class<Ashframe::CustomSceneManager, Ashframe::Manager>("Ashframe.CustomSceneManager");
}
