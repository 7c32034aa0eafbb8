-- Main.lua: the first script the client runs. The client then calls Main.entrace() once.
Main = {}

function Main.entrace()
    print("game: the scripts are running")
    -- The boot's loading screen stays up until the game takes it down.
    LuaHelper.GetPanelManager():EnableLoading(false)
end

-- The client calls these by name; define them even when there is nothing to do.
function Main.OnAppQuit() end
function Main.ReStartGame() end

Network = {}
function Network.OnSocket(id, buffer) end
function Network.Unload() end
function Network.recordCutOutProgress(paused) end
