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
    CityMainCtrl.ShowFlag(lb)
    log("panel CityMain shown")
end

--- Builds the armature "sample_flag" (skeleton data from the animation registry) on the named
--- child "@flagNode" through the panel binding, which draws it just above the panel, and plays
--- its "wave" clip (two canvas units per data pixel).
function CityMainCtrl.ShowFlag(lb)
    lb:CreateDBOnUI("@flagNode", "sample_flag", "wave", 200, CaskEngine.Vector2.New(0, 0), false, function(go)
        local arm = go:GetComponent("ArmatureComponent")
        arm:SetFrameCacheRate(30)
        local flaps = 0
        arm:AddEventListener("frameEvent", function(_, name, animation)
            flaps = flaps + 1
            if flaps == 1 then log("flag %s: frame event \"%s\"", animation, name) end
        end)
        CityMainCtrl.flag = arm
    end)
    if CityMainCtrl.flag == nil then
        logError("no flag: the node or the skeleton data \"sample_flag\" is missing")
    end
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
    CityMainCtrl.flag = nil
    CityMainCtrl.behaviour = nil
end
