-- Starts the real boot on the sample content, waits for the login panel, taps its button by
-- screen position the way a finger would (CaskEngine.Input.Tap), and prints the clips the null
-- audio backend started, then ends the run.
local panels = LuaHelper.GetPanelManager()
panels:StartEnterShowLogo()

coroutine.start(function()
    repeat coroutine.step() until rawget(_G, "LoginCtrl") ~= nil and LoginCtrl.behaviour ~= nil
    local before = #CaskEngine.AudioSystem.PlayedClips()
    -- The button sits at the lower middle of the 360x640 screen (origin bottom-left); the press
    -- and the release are seen in two frames.
    CaskEngine.Input.Tap(180, 160)
    coroutine.step(3)
    local played = CaskEngine.AudioSystem.PlayedClips()
    print("backend " .. CaskEngine.AudioSystem.Backend())
    print("played after the press: " .. table.concat(played, ",", before + 1))
    io.stdout:flush()
    os.exit(0)
end)
