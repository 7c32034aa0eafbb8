-- Starts the real boot flow and ends the run two frames after the update dialog asked its
-- question (nobody answers it: the run has no --auto-confirm); prints the question.
local panels = LuaHelper.GetPanelManager()
panels:StartEnterShowLogo()

coroutine.start(function()
    while true do
        coroutine.step()
        local dialog = panels:FindToolUI("Tools_Update")
        local text = dialog and dialog.transform:Find("Text")
        local label = text and text.gameObject:GetComponent("Text")
        if label and label.text ~= "" and text.gameObject.activeInHierarchy then
            coroutine.step(2)  -- let layout and drawing catch up
            print("question " .. label.text)
            io.stdout:flush()
            os.exit(0)
        end
    end
end)
