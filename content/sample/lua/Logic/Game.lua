--[[
Logic/Game.lua: the sample's game flow.

  connect -> login -> ping -> change scene to "City" -> enter the city -> wait -> leave
          -> back to "Login" -> log out

Headless runs have nobody to press buttons, so the sample plays this tour on its own after the
first login (Game.tour). The login panel's button starts it again by hand.

Scene changes go through the client's scene flow (CustomSceneManager, LuaHelper.GetSceneMager()):
BeginGotoSceneAsync shows the loading screen, passes through the scene "Loading", loads the
target, preloads what it needs and then calls our callback; the scripts hide the loading screen
when their scene is ready. GotoLoginScene goes straight back to "Login" without a callback.
]]

Game = Game or {}
Game.state = "idle"
Game.account = SampleConfig.guestAccount
Game.token = ""         -- filled by LoginCtrl.SetUserIdToken from a channel SDK login
Game.userId = 0
Game.tour = true        -- play the whole tour once without input
Game.attempts = 0
Game.pingSeq = 0
Game.pingSent = {}

local function panels() return LuaHelper.GetPanelManager() end
local function scenes() return LuaHelper.GetSceneMager() end

function Game.Start()
    Game.state = "connecting"
    Game.attempts = 1
    LoginCtrl.SetStatus("Connecting to the game server...")
    Network.Connect()
end

function Game.Reconnect()
    Network.Close()
    Game.state = "connecting"
    Game.attempts = 1
    LoginCtrl.SetStatus("Connecting to the game server...")
    Network.Connect()
end

function Game.OnConnected()
    Game.attempts = 0
    LoginCtrl.SetStatus("Connected. Logging in...")
    Game.Login()
end

--- Sends the login request. The token is a credential: it is sent, never logged.
function Game.Login()
    Game.state = "loggingIn"
    log("logging in as %s", Game.account)
    Proto.Send(Proto.Login, function(b)
        b:WriteString(Game.account)
        b:WriteString(Game.token)
        b:WriteString(SampleConfig.clientVersion)
    end)
end

function Game.OnConnectionLost(byServer)
    if Game.state == "loggingOut" or Game.state == "loggedOut" then
        Game.state = "loggedOut"
        log("connection closed after logout")
        LoginCtrl.SetStatus("Logged out. Tap Log in to play again.")
        if Game.tourDone then SampleReached("tour") end
        return
    end
    Game.StopPing()
    if Game.state == "connecting" and Game.attempts < SampleConfig.connectAttempts then
        Game.attempts = Game.attempts + 1
        log("game server unreachable; try %d of %d in %d s", Game.attempts, SampleConfig.connectAttempts,
            SampleConfig.retryDelay)
        LoginCtrl.SetStatus("Server unreachable, retrying...")
        After(SampleConfig.retryDelay, function()
            if Game.state == "connecting" then Network.Connect() end
        end)
        return
    end
    if Game.state == "connecting" then
        Game.state = "offline"
        log("giving up on the game server; the login button tries again")
        LoginCtrl.SetStatus("Server unreachable. Tap Log in to retry.")
        SampleReached("offline")
        return
    end
    Game.state = "offline"
    log("lost the game server (%s)", byServer and "closed by the server" or "connection error")
    LoginCtrl.SetStatus("Connection lost. Tap Log in to reconnect.")
end

Network.On(Proto.LoginReply, function(buf)
    local result = buf:ReadInt()
    local userId = buf:ReadInt()
    local nickname = buf:ReadString()
    local notice = buf:ReadString()
    if result ~= 0 then
        Game.state = "refused"
        logError("login refused: %s", notice)
        LoginCtrl.SetStatus("Login refused: " .. notice)
        return
    end
    Game.state = "loggedIn"
    Game.userId = userId
    AppConst.UserId = tostring(userId)
    log("logged in as %s (user id %d); server notice: %s", nickname, userId, notice)
    LoginCtrl.SetStatus("Logged in as " .. nickname)
    LoginCtrl.ShowNotice(notice)
    panels():ShowToolTips("Welcome, " .. nickname, 2, 1)
    Game.StartPing()
    if Game.tour then After(1, Game.GoToCity) end
end)

-- Pings keep the connection in use and show the round trip, counted in frames.
function Game.StartPing()
    Game.StopPing()
    Game.pingLoop = coroutine.start(function()
        while Game.state ~= "loggedOut" and Game.state ~= "offline" do
            Game.pingSeq = Game.pingSeq + 1
            local seq = Game.pingSeq
            Game.pingSent[seq] = CaskEngine.Time.frameCount
            Proto.Send(Proto.Ping, function(b) b:WriteInt(seq) end)
            coroutine.wait(SampleConfig.pingInterval)
        end
    end)
end

function Game.StopPing()
    if Game.pingLoop then
        coroutine.stop(Game.pingLoop)
        Game.pingLoop = nil
    end
end

Network.On(Proto.Pong, function(buf)
    local seq = buf:ReadInt()
    local serverTime = buf:ReadLong()
    local sent = Game.pingSent[seq]
    Game.pingSent[seq] = nil
    log("pong %d: %d frames round trip, server clock %d", seq, sent and (CaskEngine.Time.frameCount - sent) or -1,
        serverTime)
end)

function Game.GoToCity()
    if Game.state ~= "loggedIn" then return end
    Game.state = "toCity"
    log("changing scene to %s", SceneNames.City)
    panels():HideUI(PanelNames.Login, false)
    -- (scene, loading tips, dungeon name, preload flag (unused), callback)
    scenes():BeginGotoSceneAsync(SceneNames.City, "Entering the city...", "", false, Game.OnCityLoaded)
end

function Game.OnCityLoaded()
    log("scene %s loaded (current scene: %s)", SceneNames.City, scenes().CurrentSceneName)
    Game.state = "city"
    panels():EnableLoading(false)
    scenes():EndGotoSceneAsync()
    panels():ShowUI(PanelNames.CityMain, CityMainCtrl.OnCreate)
    Proto.Send(Proto.EnterCity, function(b) b:WriteString(SceneNames.City) end)
end

Network.On(Proto.CityInfo, function(buf)
    local scene = buf:ReadString()
    local players = buf:ReadInt()
    local greeting = buf:ReadString()
    log("in %s with %d player(s) online: %s", scene, players, greeting)
    CityMainCtrl.ShowInfo(scene, players, greeting)
    -- The city's greeting as a speech bubble over the screen, and an event tip.
    local bubbles = BubbleTipsHelper and BubbleTipsHelper.Instance
    if bubbles then
        bubbles:ShowTalkText(greeting, nil, CaskEngine.Vector2.New(0, 300), 2, function() log("greeting bubble ended") end)
    end
    Util.ShowEventTips("Entered " .. scene, 2)
    Game.ShowCityGuide()
    SampleReached("city")
    if Game.tour then After(SampleConfig.cityStay, Game.LeaveCity) end
end)

--- A guide step: the overlay darkens the city except the back button, with a hint over it, and
--- finishes by itself (GuideManager.TryAutoFinishGuide hides it).
function Game.ShowCityGuide()
    LuaHelper.GetGuideHelper(function(guide)
        local V2 = CaskEngine.Vector2.New
        guide:ShowGuide(CaskEngine.Color.New(0, 0, 0, 0.6))
        -- "@btnBack" of CityMain: 400 x 100 at a fifth of the screen's height (-384 from the centre).
        guide:SetPromptBoxType_box(V2(0, -384), V2(420, 120), false)
        guide:SetGuideAreaScaleAnimation()
        guide:SetGuideText("This button takes you back", V2(0, -240), V2(460, 100))
        guide:SetAutoFinishStepGuide(SampleConfig.cityStay * 0.75)
        log("guide: step shown over the back button")
    end)
end

function Game.LeaveCity()
    if Game.state ~= "city" then return end
    Game.state = "leavingCity"
    log("leaving %s", SceneNames.City)
    Proto.Send(Proto.LeaveCity)
end

Network.On(Proto.LeaveCityReply, function(buf)
    buf:ReadInt()
    Game.BackToLogin(false)
end)

--- Back to the login scene. With `relogin` the connection is made afresh afterwards.
function Game.BackToLogin(relogin)
    log("changing scene to %s", SceneNames.Login)
    panels():HideUI(PanelNames.CityMain, true)
    scenes():GotoLoginScene()
    -- GotoLoginScene has no callback: the scene is there a few frames later.
    After(0.5, function()
        panels():ShowUI(PanelNames.Login, LoginCtrl.OnCreate)
        log("back at the login screen (current scene: %s)", scenes().CurrentSceneName)
        if relogin then
            Game.Reconnect()
        elseif Game.tour then
            Game.tour = false
            Game.tourDone = true
            log("sample tour complete: logged in, visited %s, came back", SceneNames.City)
            Game.Logout()
        else
            Game.state = "loggedIn"
            LoginCtrl.SetStatus("Logged in. Tap Log in to enter the city.")
        end
    end)
end

function Game.Logout()
    Game.StopPing()
    Game.state = "loggingOut"
    Proto.Send(Proto.Logout)
end

Network.On(Proto.LogoutReply, function()
    log("logged out")
end)

--- The login button: connect, log in or enter the city, whichever comes next.
function Game.OnLoginButton()
    if not Network.connected then
        Game.Reconnect()
    elseif Game.state == "loggedIn" then
        Game.GoToCity()
    elseif Game.state ~= "loggingIn" then
        Game.Login()
    end
end
