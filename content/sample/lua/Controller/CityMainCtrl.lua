--[[
Controller/CityMainCtrl.lua: the script controller of the panel "CityMain", shown in the scene
"City" once the scene flow reports the scene ready.
]]

CityMainCtrl = CityMainCtrl or {}

function CityMainCtrl.OnCreate(panel)
    local lb = UI.Behaviour(panel)
    CityMainCtrl.behaviour = lb
    lb:RegisterListener("@btnBack", "OnClick", CityMainCtrl.OnClickBack)
    UI.SetSprite(lb, "@imgBG", "CityBG")
    UI.SetSprite(lb, "@btnBack", "ButtonBG")
    UI.SetText(lb, "@txtGreeting", "")
    UI.SetText(lb, "@txtPlayers", "")
    log("panel CityMain shown")
end

function CityMainCtrl.ShowInfo(scene, players, greeting)
    UI.SetText(CityMainCtrl.behaviour, "@txtCity", scene)
    UI.SetText(CityMainCtrl.behaviour, "@txtGreeting", greeting)
    UI.SetText(CityMainCtrl.behaviour, "@txtPlayers", players .. " player(s) in town")
end

function CityMainCtrl.OnClickBack(button)
    log("back button pressed")
    Game.tour = false
    Game.LeaveCity()
end

function CityMainCtrl.HideUI(destroyed)
    log("CityMainCtrl.HideUI(%s)", tostring(destroyed))
    CityMainCtrl.behaviour = nil
end
