--[[
Controller/OutWorld_MainCtrl.lua: a building was tapped in the first city layout.

  OutWorld_MainCtrl.TryShowUI(panelName)
]]

OutWorld_MainCtrl = OutWorld_MainCtrl or {}

function OutWorld_MainCtrl.TryShowUI(panelName)
    log("OutWorld_MainCtrl.TryShowUI(%s)", tostring(panelName))
    LuaHelper.GetPanelManager():ShowUI(panelName, nil)
end

function OutWorld_MainCtrl.HideUI(destroyed)
    log("OutWorld_MainCtrl.HideUI(%s)", tostring(destroyed))
end
