--[[
Controller/MainCityCtrl.lua: callbacks of the new city scene's native components.

  MainCityCtrl.SetMapBG()            the main city component was created: set the map background
  MainCityCtrl.TryShowUI(panelName)  a building was tapped: open the building's panel

The sample has no city map of its own; a game would place its city template here.
]]

MainCityCtrl = MainCityCtrl or {}

function MainCityCtrl.SetMapBG()
    log("MainCityCtrl.SetMapBG: the sample city has no map background")
end

function MainCityCtrl.TryShowUI(panelName)
    log("MainCityCtrl.TryShowUI(%s)", tostring(panelName))
    LuaHelper.GetPanelManager():ShowUI(panelName, nil)
end

--- Panels opened through TryShowUI may be hidden all at once as well.
function MainCityCtrl.HideUI(destroyed)
    log("MainCityCtrl.HideUI(%s)", tostring(destroyed))
end
