-- Starts the real boot on the sample content, waits for the login panel, presses its button the
-- way a finger would reach it (the button's own Press), and prints the clips the null audio
-- backend started, then ends the run.
local panels = LuaHelper.GetPanelManager()
panels:StartEnterShowLogo()

coroutine.start(function()
    repeat coroutine.step() until rawget(_G, "LoginCtrl") ~= nil and LoginCtrl.behaviour ~= nil
    local before = #CaskEngine.AudioSystem.PlayedClips()
    local button = LoginCtrl.behaviour:GetChildObjectByName("@btnLogin")
    button:GetComponent("Button"):Press()
    coroutine.step()
    local played = CaskEngine.AudioSystem.PlayedClips()
    print("backend " .. CaskEngine.AudioSystem.Backend())
    print("played after the press: " .. table.concat(played, ",", before + 1))
    io.stdout:flush()
    os.exit(0)
end)
