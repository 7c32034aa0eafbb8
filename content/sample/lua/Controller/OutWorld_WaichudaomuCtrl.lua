--[[
Controller/OutWorld_WaichudaomuCtrl.lua: the expedition panel. The scene flow preloads it
(hidden) on every change to a city scene, so that opening it later costs nothing.
]]

OutWorld_WaichudaomuCtrl = OutWorld_WaichudaomuCtrl or {}

function OutWorld_WaichudaomuCtrl.HideUI(destroyed)
    log("OutWorld_WaichudaomuCtrl.HideUI(%s)", tostring(destroyed))
end
