-- Starts the real boot flow and ends the run in the first frame in which the boot's loading
-- screen shows the extraction at half way or more; prints the bar's fill for the pixel test.
-- The check runs in LateUpdate, after the boot's own step of the frame and before drawing, so
-- the printed fill is the one in the screenshot.
local panels = LuaHelper.GetPanelManager()
panels:StartEnterShowLogo()  -- what the panel manager's first frame does once agreed

local function child(root, path)
    local t = root.transform:Find(path)
    return t and t.gameObject or nil
end

local done = false
function LateUpdate()
    if done then return end
    local loading = panels:FindToolUI("Tools_Loading")
    if not loading then return end
    local bg = child(loading, "LoadingBG")
    local label = child(loading, "LoadingBG/uiNode/ExtractResource")
    local fill = child(loading, "LoadingBG/ProgressBack/ProgressFill"):GetComponent("Image")
    if bg.activeInHierarchy and label.activeSelf and fill.fillAmount >= 0.5 then
        done = true
        print(string.format("fill %.6f", fill.fillAmount))
        io.stdout:flush()
        os.exit(0)
    end
end
