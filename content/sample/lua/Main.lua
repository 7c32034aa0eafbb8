--[[
Main.lua: the first script the client runs.

How scripts meet the client
  * The client opens the script bundles of the data folder, runs this file and then calls the
    global function Main.entrace() once (with no arguments). From then on the scripts drive
    everything: panels, scenes, the server connection.
  * Scripts call native code through bound classes: LuaHelper.GetPanelManager(),
    LuaHelper.GetNetManager(), LuaHelper.GetSceneMager(), Util.Log(...), ByteBuffer.New(), ...
    (`ashclient --api-json` lists them all).
  * Native code calls scripts back by module and function name (Main.OnAppQuit, Network.OnSocket,
    GuideManager.UITryStartGuideFromC, LoginCtrl.HideUI, ...). Every such function is defined in
    the modules required below; a missing one is only logged by the client.

Where files live
  A script at Folder/File.lua is packed into the bundle "lua/lua_folder.cask3d" (the folder
  lower-cased); this file, at the top, is in "lua/lua.cask3d". The client only opens the bundles
  of its fixed list (lua, lua_common, lua_logic, lua_controller, lua_misc, lua_guide, ...), so
  game code goes into those folders. `require "Logic.Network"` finds Logic/Network.lua.
]]

require "Common.functions"
require "Common.define"
require "Logic.Notice"
require "Logic.Proto"
require "Logic.Network"
require "Logic.Game"
require "Controller.LoginCtrl"
require "Controller.CityMainCtrl"
require "Controller.MainCityCtrl"
require "Controller.OutWorld_MainCtrl"
require "Controller.OutWorld_WaichudaomuCtrl"
require "Controller.MapCtrl"
require "Controller.AdventureMainCtrl"
require "Controller.SimulateMapCtrl"
require "Controller.CharacterPanelCtrl"
require "Guide.GuideManager"
require "Misc.event"
require "Misc.debugHelper"

Main = Main or {}

--- Called once by the client right after this file ran. The boot flow is complete: the content
--- is up to date, the resource manager and the tool panels are ready.
function Main.entrace()
    log("Main.entrace: scripts started (content %s: %s)", Notice.version, Notice.text)
    -- NetworkManager:OnInit() calls our Network.Start() (native -> script by name).
    LuaHelper.GetNetManager():OnInit()
    -- The first screen: the login panel (bundle "login.cask3d", controller "LoginCtrl").
    local panels = LuaHelper.GetPanelManager()
    panels:ShowUI(PanelNames.Login, LoginCtrl.OnCreate)
    -- The boot flow leaves its loading screen up; the scripts take it down once their first
    -- panel is there.
    panels:EnableLoading(false)
    if SampleConfig.quitWhen == "hero" then
        -- The hero panel instead of the tour: the 3D model view on its own.
        Game.tour = false
        After(0.5, CharacterPanelCtrl.Show)
    end
    Game.Start()
    After(0, function() SampleReached("entrace") end)
end

--- The application is quitting (window closed, process asked to stop).
function Main.OnAppQuit()
    log("Main.OnAppQuit: saving nothing, the sample keeps no local state")
end

--- The restart button of the system settings panel: back to the login screen, fresh connection.
function Main.ReStartGame()
    log("Main.ReStartGame")
    Network.doReloginByBtn()
end
