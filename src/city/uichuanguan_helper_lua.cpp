// Script binding of the challenge panel's hero list:
//
//   list:GetComponent("UIChuanguanHelper"):SetTalkingIndex(2)

#include "city/uichuanguan_helper.h"
#include "script/bind/bind.h"

// Scripts can read currentTalkIndex but change it through SetTalkingIndex. The names given as
// strings are what scripts use, so renaming one breaks them.
ASH_BIND_MODULE(UIChuanguanHelper) {
    reg.Class<UIChuanguanHelper, ash::Behaviour>("UIChuanguanHelper")
        .Field("currentTalkIndex", &UIChuanguanHelper::currentTalkIndex, ash::bind::Access::ReadOnly)
        .Property("isShow", &UIChuanguanHelper::isShow)
        .Method("SetIsShow", &UIChuanguanHelper::SetIsShow)
        .Method("SetTalkingIndex", &UIChuanguanHelper::SetTalkingIndex);
}
