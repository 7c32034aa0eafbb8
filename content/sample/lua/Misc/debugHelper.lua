--[[
Misc/debugHelper.lua: commands typed into the debug console (Debug builds, ashclient
--publish Debug) arrive here.

  debugHelper.ExcuteCommond(text)

The sample understands: help, status, login, city, back, ping, logout.
]]

debugHelper = debugHelper or {}

local commands = {
    help = function() log("commands: help, status, login, city, back, ping, logout") end,
    status = function()
        log("state %s, account %s, scene %s", Game.state, Game.account, LuaHelper.GetSceneMager().CurrentSceneName)
    end,
    login = function() Game.OnLoginButton() end,
    city = function() Game.GoToCity() end,
    back = function() Game.LeaveCity() end,
    ping = function() Proto.Send(Proto.Ping, function(b) b:WriteInt(0) end) end,
    logout = function() Game.Logout() end,
}

function debugHelper.ExcuteCommond(text)
    local name = string.match(text or "", "^%s*(%S+)")
    local command = name and commands[name]
    if command then
        log("debug command: %s", name)
        command()
    else
        log("unknown debug command %q (try help)", tostring(text))
    end
end
