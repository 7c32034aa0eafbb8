--[[
Controller/LoginCtrl.lua: the script controller of the panel "Login".

The panel manager finds a panel's controller by name: the panel name plus "Ctrl" (it maps
"Login" to "LoginCtrl" explicitly as well). It calls
  LoginCtrl.HideUI(true)               when all panels are hidden at once (PanelManager:HideAllUI)
  LoginCtrl.SetUserIdToken(...)        when the channel SDK logs a player in or out
and the panel's own LuaBehaviour calls the functions registered with RegisterListener.

PanelManager:ShowUI("Login", LoginCtrl.OnCreate) calls OnCreate with the panel every time the
panel is shown. Hiding a panel removes its listeners, so OnCreate registers them again each time.
]]

LoginCtrl = LoginCtrl or {}
LoginCtrl.status = ""
LoginCtrl.notice = ""

function LoginCtrl.OnCreate(panel)
    LoginCtrl.panel = panel
    local lb = UI.Behaviour(panel)
    LoginCtrl.behaviour = lb
    -- Named children ("@..." in the template) are looked up through the LuaBehaviour.
    lb:RegisterListener("@btnLogin", "OnClick", LoginCtrl.OnClickLogin)
    UI.SetSprite(lb, "@imgBG", "LoginBG")
    UI.SetSprite(lb, "@btnLogin", "ButtonBG")
    UI.SetText(lb, "@txtVersion", "content " .. Notice.version .. " (" .. Notice.text .. ")")
    UI.SetText(lb, "@txtStatus", LoginCtrl.status)
    UI.SetText(lb, "@txtNotice", LoginCtrl.notice)
    -- Sparkles rise from the login button for as long as the panel shows (1000 s or more: no
    -- automatic hide; the copy under the button is reused each time the panel is shown).
    lb:PlayEffectOnUI("@btnLogin", "effect_ui", "ui_sparkle", 1000)
    log("panel Login shown")
end

function LoginCtrl.SetStatus(text)
    LoginCtrl.status = text
    UI.SetText(LoginCtrl.behaviour, "@txtStatus", text)
end

function LoginCtrl.ShowNotice(text)
    LoginCtrl.notice = text
    UI.SetText(LoginCtrl.behaviour, "@txtNotice", text)
end

function LoginCtrl.OnClickLogin(button)
    log("login button pressed")
    Game.OnLoginButton()
end

--- The panel manager hides every panel (HideAllUI): forget the widgets, keep the state.
function LoginCtrl.HideUI(destroyed)
    log("LoginCtrl.HideUI(%s)", tostring(destroyed))
    LoginCtrl.behaviour = nil
end

--- The channel SDK's login result: the user id and token to log in with. Empty strings (a
--- failed login or a logout) fall back to the guest account.
function LoginCtrl.SetUserIdToken(userId, token)
    if userId ~= nil and userId ~= "" then
        Game.account = userId
        Game.token = token or ""
        log("channel login: account %s", userId)
    else
        Game.account = SampleConfig.guestAccount
        Game.token = ""
        log("channel logout: back to the guest account")
    end
end
