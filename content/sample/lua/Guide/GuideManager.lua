--[[
Guide/GuideManager.lua: the guide (tutorial) scripts' entry points.

  GuideManager.UITryStartGuideFromC(panelName[, how])
      a panel came to the top: how = 1 it was just created, 2 it was uncovered when the panel
      above it was hidden, nil it was shown again
  GuideManager.UITryFinishStepGuideFromC(panelName, controlName, 3)
      a bound control of a panel was clicked or pressed (or the guide's trigger area)
  GuideManager.TryAutoFinishGuide()
      the guide's automatic finish delay ran out

The sample's tutorial is one step in the city (Game.ShowCityGuide) that finishes by itself; the
rest only logs which panel is on top, which is what a guide keys on.
]]

GuideManager = GuideManager or {}

local how = { [1] = "created", [2] = "uncovered" }

function GuideManager.UITryStartGuideFromC(panelName, kind)
    log("guide: panel %s on top (%s)", tostring(panelName), how[kind] or "shown again")
end

function GuideManager.UITryFinishStepGuideFromC(panelName, controlName, kind)
    log("guide: %s on %s used", tostring(controlName), tostring(panelName))
end

function GuideManager.TryAutoFinishGuide()
    local guide = GuideHelper and GuideHelper.Instance
    if guide then guide:HideGuide() end
    log("guide: automatic finish")
end
