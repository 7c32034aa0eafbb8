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
--- child "@flagNode" and plays its "wave" clip, drawn just above the panel.
function CityMainCtrl.ShowFlag(lb)
    local node = lb:GetChildObjectByName("@flagNode")
    local data = DBAnimationManager.Instance and DBAnimationManager.Instance:Get("sample_flag")
    if IsNull(node) or data == nil then
        logError("no flag: the node or the skeleton data \"sample_flag\" is missing")
        return
    end
    local arm = CaskEngine.ArmatureComponent.Build(data, "sample_flag", 0.01, 1, node)
    if arm == nil then return end
    local go = arm.gameObject
    go.layer = node.layer
    go.transform.localPosition = CaskEngine.Vector3.New(0, 0, 0)
    go.transform.localScale = CaskEngine.Vector3.New(200, 200, 1)  -- 0.01 x 200: two canvas units per data pixel
    arm.sortingLayerName = "UI"
    arm.sortingOrder = lb.SortingOrder + 1
    arm:SetFrameCacheRate(30)
    local flaps = 0
    arm:AddEventListener("frameEvent", function(_, name, animation)
        flaps = flaps + 1
        if flaps == 1 then log("flag %s: frame event \"%s\"", animation, name) end
    end)
    arm:Play("wave")
    CityMainCtrl.flag = arm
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
