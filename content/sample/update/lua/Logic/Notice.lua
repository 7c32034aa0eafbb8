--[[
Logic/Notice.lua, update-server edition: replaces the packaged file of the same path when the
sample's update-server folder is built. The client downloads the changed bundle
"lua/lua_logic.cask3d" during its update check and runs this text instead of the packaged one.
]]

Notice = {
    version = "2",
    text = "updated from the update server",
}
