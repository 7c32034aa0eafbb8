// Script binding of the update dialog (global UpdateGame).
//
//   local dlg = tool:GetComponent("UpdateGame")
//   dlg:Init()
//   dlg:Show(0, function() Util.TryReStartApp() end, function() Application.Quit() end)
//   print(UpdateGame.SizeText(1536))      -- "1.5KB"

#include <functional>
#include <string>

#include "resources/update_game.h"
#include "script/bind/bind.h"

// The callbacks and the input blocker are not bound, so a script hands over its confirm and cancel
// functions through Show or ShowComfirmDowan. The children are exposed through getters that
// resolve the handle anew at each read, so call Init, which finds them, before reading them.
ASH_BIND_MODULE(UpdateGame) {
    using Action = std::function<void()>;
    reg.Class<UpdateGame, ash::Behaviour>("UpdateGame")
        .Property("Btn_Confirm", [](const UpdateGame& u) -> ash::Component* { return u.Btn_Confirm.Get(); })
        .Property("Btn_quxiao", [](const UpdateGame& u) -> ash::Component* { return u.Btn_quxiao.Get(); })
        .Property("Text", [](const UpdateGame& u) -> ash::Component* { return u.Text.Get(); })
        .Property("bg", [](const UpdateGame& u) { return u.bg.Get(); })
        .Field("isUpdateApk", &UpdateGame::isUpdateApk)
        .Field("mUpdateApkName", &UpdateGame::mUpdateApkName)
        .Method("Init", &UpdateGame::Init)
        .Method("Hide", &UpdateGame::Hide)
        .Method("Show", [](UpdateGame& u, int64_t size, Action con, Action cancel) {
            // The two functions arrive by value and are moved on, which avoids a second copy of
            // each std::function.
            u.Show(size, std::move(con), std::move(cancel));
        })
        .Method("ShowComfirmDowan", [](UpdateGame& u, int32_t type, int64_t size, Action con, Action cancel) {
            // Argument order matters to scripts: the question type comes before the byte count,
            // unlike Show, which starts with the size.
            u.ShowComfirmDowan(type, size, std::move(con), std::move(cancel));
        })
        .Method("ShowUpdateApk", &UpdateGame::ShowUpdateApk)
        .Method("CloseGame", &UpdateGame::CloseGame)
        .Method("CloseQuit", &UpdateGame::CloseQuit)
        .Static("SizeText", &UpdateGame::SizeText);
}
