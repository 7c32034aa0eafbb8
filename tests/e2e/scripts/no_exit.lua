-- Without os.exit the client keeps running frames until the --frames limit.
coroutine.start(function()
    coroutine.step(5)
    print("frame " .. CaskEngine.Time.frameCount)
    io.stdout:flush()
end)
