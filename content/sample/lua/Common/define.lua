--[[
Common/define.lua: names shared by the sample's modules.

Panel names are bundle and template names at once: the panel manager loads panel "Login" as the
template "Login" from the bundle "login.cask3d", and its script controller is the module named
after the panel plus "Ctrl" (LoginCtrl) unless the panel manager maps it otherwise.
]]

PanelNames = {
    Login = "Login",
    CityMain = "CityMain",
    CharacterPanel = "CharacterPanel",
}

SceneNames = {
    Login = "Login",
    City = "City",
}

--- The sample's own settings. A real game would read these from its configuration tables.
SampleConfig = {
    guestAccount = "guest",
    clientVersion = "1.0.100",
    connectAttempts = 3,     -- tries before giving up (the login button tries again)
    retryDelay = 3,          -- seconds between tries
    pingInterval = 5,        -- seconds between pings while logged in
    cityStay = 2,            -- seconds the sample stays in the city before going back
    -- Unattended runs (CI, scripts/run.sh) end the client when the sample reaches this point:
    -- "entrace" (the scripts started), "offline" (the game server stayed unreachable), "city"
    -- (the city panel shows the server's greeting), "tour" (the tour is complete) or "hero" (the
    -- hero panel showed its 3D model and answered one tap). Set it with `ashclient --pref sample.quitWhen=tour`; empty: never.
    quitWhen = Util.GetValue("sample.quitWhen"),
}

--- Called when the sample reaches `point`; ends the run if that is the point asked for.
function SampleReached(point)
    if SampleConfig.quitWhen == point then
        log("reached %q (sample.quitWhen): quitting", point)
        os.exit(0)  -- ends the run at the end of this frame; nothing after this line runs
    end
end
