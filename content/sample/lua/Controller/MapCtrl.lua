--[[
Controller/MapCtrl.lua: touches on the dungeon map, reported by the map camera.

  MapCtrl.ClickMapObj(isSkillArea, skillAreaName, objName, pressPos)
      a tap; objName is the picked object's name ("" for none)
  MapCtrl.TimeClickMapObj(...)
      a held press, with seven values (see the map camera's documentation)

A game decides here what the tap means and sends its request to the server.
]]

MapCtrl = MapCtrl or {}

function MapCtrl.ClickMapObj(isSkillArea, skillAreaName, objName, pressPos)
    log("MapCtrl.ClickMapObj(skill area %s %s, object %s)", tostring(isSkillArea), tostring(skillAreaName),
        tostring(objName))
end

function MapCtrl.TimeClickMapObj(...)
    local args = {...}
    for i = 1, select("#", ...) do args[i] = tostring(args[i]) end
    log("MapCtrl.TimeClickMapObj(%s)", table.concat(args, ", "))
end
