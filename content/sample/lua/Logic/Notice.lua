--[[
Logic/Notice.lua: the content version of this copy of the scripts.

The package ships this file; the sample update server ships a changed one (content/sample/update/
overrides it), so a run against the update server downloads "lua/lua_logic.cask3d" and
Main.entrace then logs the new text. That is how a hot update shows up: same client, new scripts.
]]

Notice = {
    version = "1",
    text = "packaged content",
}
