--[[
Controller/SimulateMapCtrl.lua: callbacks of the simulation map.

  SimulateMapCtrl.ClickMapObjEvent(go)       a tap picked scene object `go`
  SimulateMapCtrl.ShowGrid(shown, editing)   the grid was shown (two flags)
  SimulateMapCtrl.FreshShowMapBlock()        the grid was refreshed
]]

SimulateMapCtrl = SimulateMapCtrl or {}

function SimulateMapCtrl.ClickMapObjEvent(go)
    log("SimulateMapCtrl.ClickMapObjEvent(%s)", IsNull(go) and "nothing" or go.name)
end

function SimulateMapCtrl.ShowGrid(a, b)
    log("SimulateMapCtrl.ShowGrid(%s, %s)", tostring(a), tostring(b))
end

function SimulateMapCtrl.FreshShowMapBlock()
    log("SimulateMapCtrl.FreshShowMapBlock")
end
