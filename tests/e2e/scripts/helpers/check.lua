local M = {}
function M.managers()
    local go = CaskEngine.GameObject.Find("GameManager")
    local names = {}
    for _, name in ipairs({"LuaManager", "TimerManager", "GameManager"}) do
        if go:GetComponent(name) ~= nil then names[#names + 1] = name end
    end
    return table.concat(names, ",")
end
return M
