-- Stored values reach the data folder's prefs.json (its path is the preference "test.prefsFile")
-- once the frame that stored them ends. Stores "test.a", waits until the file holds it, then
-- stores "test.b" and never lets that frame end: the test kills the process there.
local path = Util.GetValue("test.prefsFile")
local function fileHas(text)
    local f = io.open(path, "rb")
    if not f then return false end
    local bytes = f:read("*a")
    f:close()
    return bytes:find(text, 1, true) ~= nil
end
Util.SetValue("test.a", "saved")
coroutine.start(function()
    while not fileHas('"test.a"') do coroutine.step(1) end
    Util.SetValue("test.b", "never saved")
    print("stored")
    io.stdout:flush()
    while true do end
end)
