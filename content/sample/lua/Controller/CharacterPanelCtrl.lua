--[[
Controller/CharacterPanelCtrl.lua: the script controller of the panel "CharacterPanel", which
shows the sample hero (the glTF model "SampleHero") turning in a 3D model view.

  * The 3D model manager comes from the template "Model3DManager" (Util.Generate3DManger); its
    studio "hero" renders the model into a render texture that the raw image "@rawHero" shows.
  * The model turns by itself, a finger spins it, and a tap on it calls event.onClick3DModel
    with every part hit (Misc/event.lua forwards it here): the panel names the part and
    switches it between its own material and "Gold".
  * Unattended runs (sample.quitWhen=hero) tap the head once and end the run a moment later.
]]

CharacterPanelCtrl = CharacterPanelCtrl or {}

local function manager() return LuaHelper.GetModel3DManager() end

function CharacterPanelCtrl.Show()
    LuaHelper.GetPanelManager():ShowUI(PanelNames.CharacterPanel, CharacterPanelCtrl.OnCreate)
end

function CharacterPanelCtrl.OnCreate(panel)
    local lb = UI.Behaviour(panel)
    CharacterPanelCtrl.behaviour = lb
    CharacterPanelCtrl.worn = {}
    Util.Generate3DManger("Model3DManager", false)
    if manager() == nil then
        logError("no 3D model manager")
        return
    end
    local raw = lb:GetChildObjectByName("@rawHero")
    local studio = manager():GenerateOneModel("hero", "SampleHero", false, raw)
    CharacterPanelCtrl.studio = studio
    if studio == nil or IsNull(studio) then
        logError("the hero studio could not be built")
        return
    end
    studio:SetPointLight(CaskEngine.Vector3.New(1.5, 2, 1), 10, 0.8)
    log("panel CharacterPanel shown: the hero turns in its studio")
    if SampleConfig.quitWhen == "hero" then
        -- Nobody taps in an unattended run: tap the head (the picture's upper middle) once.
        After(1.5, function()
            local hits = studio:TapPicture(0.5, 0.74)
            log("unattended tap on the hero hit %d part(s)", #hits)
            After(1, function() SampleReached("hero") end)
        end)
    end
end

--- A tap on the hero: the parts hit, nearest first.
function CharacterPanelCtrl.OnModelTapped(parts)
    local lb = CharacterPanelCtrl.behaviour
    local studio = CharacterPanelCtrl.studio
    if lb == nil or studio == nil or IsNull(studio) or #parts == 0 then return end
    local part = parts[1].name
    local one = parts[1]:GetComponent("OneObject")
    local own = one ~= nil and not IsNull(one) and one.currentMaterialNames[1] and one.currentMaterialNames[1].materialName or ""
    local worn = CharacterPanelCtrl.worn
    if own ~= "Gold" then
        worn[part] = own
        studio:RemoveObjCurrentMaterials(part, own)
        studio:AddObjCurrentMaterials(part, "Gold", "")
    else
        studio:RemoveObjCurrentMaterials(part, "Gold")
        studio:AddObjCurrentMaterials(part, worn[part] or "Skin", "")
    end
    UI.SetText(lb, "@txtPart", "Tapped: " .. part)
    log("hero part tapped: %s (now wearing %s)", part, own ~= "Gold" and "Gold" or (worn[part] or "Skin"))
end

function CharacterPanelCtrl.HideUI(destroyed)
    log("CharacterPanelCtrl.HideUI(%s)", tostring(destroyed))
    if manager() ~= nil then manager():RemoveModel3DModels("hero", true) end
    CharacterPanelCtrl.behaviour = nil
    CharacterPanelCtrl.studio = nil
end
