-- Per-frame calls and coroutines run in the started client; os.exit ends the run.
local frames = 0
function Update(dt) frames = frames + 1 end

coroutine.start(function()
    print("start " .. CaskEngine.Time.frameCount)
    coroutine.step(3)
    print("stepped " .. CaskEngine.Time.frameCount .. " updates " .. frames)
    coroutine.wait(1)
    print("waited " .. CaskEngine.Time.frameCount)
    io.stdout:flush()
    os.exit(0)
    print("not reached")
end)
