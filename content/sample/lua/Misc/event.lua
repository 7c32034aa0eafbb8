--[[
Misc/event.lua: the module "event" of the 3D model views.

  event.onClick3DModel(go1, go2, ...)   a tap on a 3D model view hit these scene objects
]]

event = event or {}

function event.onClick3DModel(...)
    local names = {}
    for i = 1, select("#", ...) do
        local go = select(i, ...)
        names[#names + 1] = IsNull(go) and "?" or go.name
    end
    log("event.onClick3DModel(%s)", table.concat(names, ", "))
    if CharacterPanelCtrl then CharacterPanelCtrl.OnModelTapped({...}) end
end
