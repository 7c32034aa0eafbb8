--[[
Common/functions.lua: small helpers every sample module uses.

Script lines go to standard output (the terminal in headless runs) and through Util.Log /
Util.LogError to the on-screen debug console, which Debug builds have (ashclient --publish Debug).
Every sample line starts with "sample:" so it is easy to pick out of the client's own lines
(those go to standard error).
]]

local function emit(text)
    print(text)
    io.stdout:flush()  -- keep the order with the client's lines when output goes to a pipe
end

--- Logs a formatted line: log("connected to %s:%d", host, port).
function log(fmt, ...)
    local text = "sample: " .. string.format(fmt, ...)
    emit(text)
    Util.Log(text)
end

function logError(fmt, ...)
    local text = "sample: error: " .. string.format(fmt, ...)
    emit(text)
    Util.LogError(text)
end

UI = UI or {}

--- The LuaBehaviour of a panel: the component the panel manager adds to every panel. It indexes
--- the panel's children whose names contain "@" and routes their events to script functions.
function UI.Behaviour(panel)
    if IsNull(panel) then return nil end
    return panel:GetComponent("LuaBehaviour")
end

local textWarned = false

--- Sets the text of the Text component on the named child `name` ("@txtStatus") of a panel.
function UI.SetText(behaviour, name, text)
    if behaviour == nil or IsNull(behaviour) then return end
    local go = behaviour:GetChildObjectByName(name)
    if IsNull(go) then
        logError("panel has no child %s", name)
        return
    end
    local label = go:GetComponent("Text")
    if label == nil or IsNull(label) then return end
    -- Text widgets may be bound after this sample was written; say so once instead of failing.
    local ok, err = pcall(function() label.text = text end)
    if not ok and not textWarned then
        textWarned = true
        logError("cannot set texts from scripts in this build: %s", tostring(err))
    end
end

--- Shows sprite `spriteName` (looked up by name through the sprite registry and its mapping
--- file "spritemapping.cask3d") on the Image of the named child `name`.
function UI.SetSprite(behaviour, name, spriteName)
    if behaviour == nil or IsNull(behaviour) or SpriteManager.Instance == nil then return end
    local go = behaviour:GetChildObjectByName(name)
    if IsNull(go) then return end
    local image = go:GetComponent("Image")
    if image ~= nil and not IsNull(image) then
        SpriteManager.Instance:SetSprite(spriteName, image, nil, nil)
    end
end

--- Runs `fn` after `seconds` of game time (a coroutine of the client's script looper).
function After(seconds, fn)
    return coroutine.start(function()
        coroutine.wait(seconds)
        fn()
    end)
end
