--[[
Logic/Network.lua: the module "Network", which the client calls by name.

  Network.OnSocket(id, buf)        every message from the server and every link event, on the
                                   main thread, in arrival order (at most one frame late)
  Network.Start()                  NetworkManager:OnInit() (Main.entrace calls it)
  Network.Unload()                 the client is shutting down (the game manager is destroyed)
  Network.recordCutOutProgress(p)  the application was paused (true) or resumed (false)
  Network.doReloginByBtn()         Util.QuitGame and the relogin button of the reconnect dialog
  Network.doReconnectByBtn()       the cancel button of the reconnect dialog

Link events arrive through OnSocket with the ids of `Protocal`: Connect (10001, the connection
is up), Exception (10002, a read or the connect failed) and Disconnect (10003, the server closed
the connection). Everything else is a server message, dispatched to the handler registered for
its id with Network.On(id, fn).
]]

Network = Network or {}
Network.handlers = {}
Network.connected = false

--- Registers `fn(buf)` for server message `id`.
function Network.On(id, fn)
    Network.handlers[id] = fn
end

function Network.Start()
    log("Network.Start: socket link ready")
end

--- Connects to AppConst.SocketAddress:AppConst.SocketPort (ashclient --socket HOST:PORT sets
--- them). The result comes back as a Connect or Exception event.
function Network.Connect()
    log("connecting to the game server %s:%d", AppConst.SocketAddress, AppConst.SocketPort)
    LuaHelper.GetNetManager():SendConnect()
end

function Network.Close()
    Network.connected = false
    LuaHelper.GetNetManager():Close()
end

function Network.OnSocket(id, buf)
    if id == Protocal.Connect then
        Network.connected = true
        log("connected to the game server")
        Game.OnConnected()
    elseif id == Protocal.Exception then
        Network.connected = false
        log("connection failed or broken (event %d)", id)
        Game.OnConnectionLost(false)
    elseif id == Protocal.Disconnect then
        Network.connected = false
        log("the server closed the connection")
        Game.OnConnectionLost(true)
    else
        local handler = Network.handlers[id]
        if handler then
            handler(buf)
        else
            logError("no handler for message %d", id)
        end
    end
end

function Network.Unload()
    log("Network.Unload: closing the connection")
    if Network.connected then Network.Close() end
end

function Network.recordCutOutProgress(paused)
    log("Network.recordCutOutProgress(%s)", tostring(paused))
end

function Network.doReloginByBtn()
    log("Network.doReloginByBtn: back to the login screen")
    Game.BackToLogin(true)
end

function Network.doReconnectByBtn()
    log("Network.doReconnectByBtn: connecting again")
    Game.Reconnect()
end

-- The server's refusals of anything the scripts sent.
Network.On(Proto.Error, function(buf)
    local badId = buf:ReadInt()
    local reason = buf:ReadString()
    logError("server refused message %d: %s", badId, reason)
end)
