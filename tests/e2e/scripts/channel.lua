-- The desktop channel in a started client: the account comes from --pref; the result reaches
-- LoginCtrl.SetUserIdToken. Web pages open through Util with the player's role.
LoginCtrl = {}
function LoginCtrl.SetUserIdToken(uid, token, channel)
    print("login " .. uid .. " " .. (token ~= "" and "with token" or "without token") .. " " .. channel)
end
local sdk = LuaHelper.GetSDKManager()
print("sdk " .. sdk:GetSDKType())
sdk:StartSDK()
coroutine.start(function()
    coroutine.step(1)
    sdk:QuickLogin()
    sdk:QuickLogout()
    io.stdout:flush()
    os.exit(0)
end)
