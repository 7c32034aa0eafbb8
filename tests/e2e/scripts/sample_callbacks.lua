-- Starts the real boot on the sample content and, once the sample's scripts are running, calls
-- every script function that the client calls by name, the way the client does (Util.CallMethod,
-- the same by-name path), then ends the run.
local panels = LuaHelper.GetPanelManager()
panels:StartEnterShowLogo()

coroutine.start(function()
    repeat coroutine.step() until rawget(_G, "Game") ~= nil and Game.state ~= "idle"
    local go = panels:FindToolUI("Tools_Loading")
    local calls = {
        {"Main", "OnAppQuit"},
        {"Network", "Start"},
        {"Network", "OnSocket", Protocal.Disconnect, ByteBuffer.New("\17\39")},
        {"Network", "recordCutOutProgress", true},
        {"Network", "recordCutOutProgress", false},
        {"Network", "doReconnectByBtn"},
        {"GuideManager", "UITryStartGuideFromC", "Login", 1},
        {"GuideManager", "UITryStartGuideFromC", "Login", 2},
        {"GuideManager", "UITryFinishStepGuideFromC", "Login", "@btnLogin", 3},
        {"GuideManager", "TryAutoFinishGuide"},
        {"LoginCtrl", "SetUserIdToken", "player_7", "tok"},
        {"LoginCtrl", "SetUserIdToken", "", ""},
        {"LoginCtrl", "HideUI", true},
        {"CityMainCtrl", "HideUI", true},
        {"OutWorld_WaichudaomuCtrl", "HideUI", true},
        {"MainCityCtrl", "SetMapBG"},
        {"MainCityCtrl", "TryShowUI", "CityMain"},
        {"OutWorld_MainCtrl", "TryShowUI", "CityMain"},
        {"MapCtrl", "ClickMapObj", true, "area_1", "monster_3", CaskEngine.Vector3.New(1, 2, 0)},
        {"MapCtrl", "TimeClickMapObj", false, "", "trap_2", 1, 2, 3, 4},
        {"AdventureMainCtrl", "ClickMiNiMapObject", "cell_3_4"},
        {"SimulateMapCtrl", "ClickMapObjEvent", go},
        {"SimulateMapCtrl", "ShowGrid", true, false},
        {"SimulateMapCtrl", "FreshShowMapBlock"},
        {"event", "onClick3DModel", go, go},
        {"debugHelper", "ExcuteCommond", "help"},
        {"debugHelper", "ExcuteCommond", "no_such_command"},
        {"Main", "ReStartGame"},
        {"Network", "doReloginByBtn"},
        {"Network", "Unload"},
    }
    for _, c in ipairs(calls) do
        Util.CallMethod(unpack(c))
    end
    print("called " .. #calls)
    io.stdout:flush()
    os.exit(0)
end)
