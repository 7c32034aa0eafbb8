// Script binding of the game manager (the boot flow). Its operations join as the boot flow grows.

#include "app/game_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(GameManager) {
    reg.Class<Ashframe::GameManager, Ashframe::Manager>("Ashframe.GameManager");
}
