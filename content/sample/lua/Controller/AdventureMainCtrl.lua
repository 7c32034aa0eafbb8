--[[
Controller/AdventureMainCtrl.lua: the mini map was tapped.

  AdventureMainCtrl.ClickMiNiMapObject(objectName)
]]

AdventureMainCtrl = AdventureMainCtrl or {}

function AdventureMainCtrl.ClickMiNiMapObject(objectName)
    log("AdventureMainCtrl.ClickMiNiMapObject(%s)", tostring(objectName))
end

function AdventureMainCtrl.HideUI(destroyed)
    log("AdventureMainCtrl.HideUI(%s)", tostring(destroyed))
end
