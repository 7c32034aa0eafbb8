// The classes the host registers, used from Lua the way game scripts use them: LuaHelper, Util,
// AppConst, the timer manager and the engine's scene objects.

#include <gtest/gtest.h>

#include "base/app_const.h"
#include "app/timer_manager.h"
#include "base/util.h"
#include "engine/assets/template_asset.h"
#include "engine/assets/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"
#include "host_fixture.h"
#include "script/bind/convert.h"

namespace {

using hosttest::HostFixture;

// Runs short Lua sources against the classes the host registers and checks the effect from both
// sides: values read back with Eval, and the C++ statics, components and log lines the scripts
// changed. C++ objects reach a script by bind::Push and lua_setglobal, or by a lookup such as
// GameObject.Find. Run turns a script error into a test failure, while ErrorOf returns its message
// where one is expected. Lua globals last for one test because the fixture builds a new host, but
// C++ statics a script sets must be put back by hand.
TEST_F(HostFixture, LuaHelperCallbacksAndLogLines) {
    ash::LogCapture log;
    Run("got = nil; LuaHelper.OnJsonCallFunc('{\"a\":\"é\"}', function(s) got = s end)");
    EXPECT_EQ(Eval<std::string>("got"), "{\"a\":\"é\"}");
    // The length counts characters, not bytes: é is two bytes in UTF-8, so a string of ten bytes
    // is logged as 9.
    EXPECT_TRUE(log.Contains("OnJsonCallback data:>>{\"a\":\"é\"} lenght:>>9"));
    log.Clear();
    Run("LuaHelper.OnJsonCallFunc('xy')");  // no callback: the line is still written
    EXPECT_TRUE(log.Contains("OnJsonCallback data:>>xy lenght:>>2"));

    // The byte callback runs first, then the log line.
    Run("order = {}; LuaHelper.OnCallLuaFunc('\\0\\1\\2', function(b) order[1] = #b end)");
    // The buffer starts with a zero byte, so a conversion that stopped at the first zero would
    // give 0 here instead of 3.
    EXPECT_EQ(Eval<int>("order[1]"), 3);
    EXPECT_TRUE(log.Contains("OnCallLuaFunc length:>>3"));

    Run("LuaHelper.CopyBuffer('invite code 42')");
    EXPECT_EQ(ash::Device::Current().GetClipboard().GetText(), "invite code 42");
    // There is no result to compare; Run would report a script error, so this checks that the call
    // is bound and returns.
    Run("LuaHelper.ClearCitySelected()");
}

TEST_F(HostFixture, LuaHelperFindsTypesAndManagersByName) {
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetType('Ashframe.ByteBuffer') == ByteBuffer"));
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetType('Util') == Util"));
    // Scripts can use CaskEngine.GameObject as a table, yet GetType does not find it by that name;
    // a miss is nil, not an error.
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetType('CaskEngine.GameObject') == nil"));
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetType('Nothing.Here') == nil"));
    // Only the script host is registered here.
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetPanelManager() == nil and LuaHelper.GetNetManager() == nil"));
}

TEST_F(HostFixture, UtilAndAppConstFromScripts) {
    struct Case {
        const char* expr;
        // Owns its text because the expected data path is computed at run time, under the
        // fixture's temporary folder.
        std::string want;
    };
    for (const Case& c : {Case{"Util.Int('2.5')", "2"}, Case{"Util.Int(true)", "1"}, Case{"Util.Long(nil)", "0"},
                          Case{"Util.Uid('role_1234')", "1234"}, Case{"Util.md5('')", "d41d8cd98f00b204e9800998ecf8427e"},
                          Case{"Util.UrlEncodeString('a b')", "a+b"}, Case{"#Util.GetStringSplit('abcd', 2)", "2"},
                          Case{"Util.GetPlatform()", "2"}, Case{"AppConst.AppName", "Ashframe"},
                          Case{"AppConst.ExtName", ".cask3d"}, Case{"Util.DataPath", Ashframe::Util::DataPath()}}) {
        // tostring lets numbers and strings share one table of expected texts.
        EXPECT_EQ(Eval<std::string>("tostring(" + std::string(c.expr) + ")"), c.want) << c.expr;
    }
    EXPECT_NE(ErrorOf("Util.Int('x')"), "");
    EXPECT_NE(ErrorOf("AppConst.AppName = 'y'"), "");  // read-only

    Run("AppConst.SocketPort = 9100; Util.CanOperate = false");
    EXPECT_EQ(Ashframe::AppConst::SocketPort, 9100);
    EXPECT_FALSE(Ashframe::Util::CanOperate);
    // The fixture's TearDown names neither static, so both are restored here; otherwise port 9100
    // and a false CanOperate could reach later tests in the same process.
    Ashframe::AppConst::ResetStatics();
    Ashframe::Util::CanOperate = true;

    Run("Util.SetValue('k', 'v'); Util.SetValueFloat('f', 0.5)");
    EXPECT_EQ(Eval<std::string>("Util.GetValue('k')"), "v");
    // Exact comparison works because 0.5 has an exact binary form, so passing through a float
    // loses nothing.
    EXPECT_EQ(Eval<double>("Util.GetValueFloat('f')"), 0.5);
}

TEST_F(HostFixture, SceneObjectsCrossAsCheckedHandles) {
    // root and child are globals because the later Eval calls are separate chunks, which cannot
    // see this chunk's locals.
    Run("local GameObject = CaskEngine.GameObject\n"
        "root = GameObject.Find('GameManager')\n"
        "child = GameObject.New('Panel')\n"
        "child.transform:SetParent(root.transform)\n"
        "child.transform.localPosition = CaskEngine.Vector3.New(1, 2, 3)\n"
        "child:SetActive(false)");
    EXPECT_EQ(Eval<int>("root.transform.childCount"), 1);
    // Handles to one object reached by different routes must compare equal in Lua.
    EXPECT_TRUE(Eval<bool>("Util.Child(root, 'Panel') == child and root.transform:Find('Panel').gameObject == child"));
    EXPECT_EQ(Eval<double>("child.transform.localPosition.y"), 2.0);
    EXPECT_FALSE(Eval<bool>("child.activeSelf"));
    EXPECT_TRUE(Eval<bool>("root:GetComponent('LuaManager') ~= nil"));
    // An empty child path means the object itself.
    EXPECT_TRUE(Eval<bool>("Util.Get(root, '', 'LuaManager') == root:GetComponent('LuaManager')"));

    Run("Util.ClearChild(root)");
    // A frame is stepped before the check so that destruction put off until the frame's end has
    // happened too. The Lua global still holds its handle afterwards: IsNull reports it, and
    // reading a field raises an error instead of touching freed memory.
    Frames(1);
    EXPECT_TRUE(Eval<bool>("IsNull(child)"));
    EXPECT_NE(ErrorOf("return child.name").find("destroyed"), std::string::npos);
}

TEST_F(HostFixture, GameObjectInstantiateCopiesObjectsAndTemplates) {
    auto tmpl = std::make_shared<ash::TemplateAsset>(nlohmann::json::parse(
        R"({"name":"Row","children":[{"name":"@label"},{"name":"icon","active":false}]})"));
    tmpl->SetName("Row");
    lua_State* L = host->state();
    // A raw pointer is pushed, so the local shared_ptr keeps the template alive for the script
    // calls below.
    ash::bind::Push(L, static_cast<ash::TemplateAsset*>(tmpl.get()));
    lua_setglobal(L, "rowTemplate");
    Run("local GameObject = CaskEngine.GameObject\n"
        "root = GameObject.Find('GameManager')\n"
        "row = GameObject.Instantiate(rowTemplate, root)\n"
        "loose = GameObject.Instantiate(rowTemplate)\n"
        "copy = GameObject.Instantiate(row)\n"
        "inside = GameObject.Instantiate(row, row)");
    EXPECT_EQ(Eval<std::string>("row.name"), "Row(Clone)");
    EXPECT_TRUE(Eval<bool>("row.transform.parent == root.transform and loose.transform.parent == nil"));
    EXPECT_EQ(Eval<int>("row.transform.childCount"), 3);  // @label, icon and the copy put inside
    EXPECT_FALSE(Eval<bool>("row.transform:Find('icon').gameObject.activeSelf"));
    // Instantiate appends "(Clone)" to the source's own name, so copying the copy "Row(Clone)"
    // adds a second one.
    EXPECT_EQ(Eval<std::string>("copy.name"), "Row(Clone)(Clone)");
    // Here the source is also the parent; the child count of 3 above shows that exactly one copy
    // went in.
    EXPECT_TRUE(Eval<bool>("inside.transform.parent == row.transform"));
    EXPECT_NE(ErrorOf("CaskEngine.GameObject.Instantiate('Row')").find("Instantiate"), std::string::npos);
}

TEST_F(HostFixture, UiComponentsAreScriptableThroughGetComponent) {
    ash::SceneObject* panel = ash::CreateUIObject("Panel");
    panel->AddComponent<ash::Canvas>();
    auto* text = ash::CreateUIObject("@title", panel)->AddComponent<ash::Text>();
    auto* image = ash::CreateUIObject("@icon", panel)->AddComponent<ash::Image>();
    auto* toggle = ash::CreateUIObject("@sound", panel)->AddComponent<ash::Toggle>();
    auto sprite = std::make_shared<ash::Sprite>(std::make_shared<ash::Texture>(4, 4), ash::Rect{0, 0, 4, 4},
                                                ash::Vector2{0.5f, 0.5f}, 100.0f);
    ash::bind::Push(host->state(), static_cast<ash::Sprite*>(sprite.get()));
    lua_setglobal(host->state(), "icon");
    // The script finds the same components by name that the C++ pointers above refer to, so its
    // writes can be checked directly on them.
    Run("local panel = CaskEngine.GameObject.Find('Panel')\n"
        "local t = panel.transform:Find('@title').gameObject:GetComponent('Text')\n"
        "t.text = 'Hello'; t.fontSize = 30; t.color = CaskEngine.Color.New(1, 0, 0, 0.5); t.alignment = 4\n"
        "local i = panel.transform:Find('@icon').gameObject:GetComponent('Image')\n"
        "i.sprite = icon; i.fillAmount = 2; i.type = 3\n"
        "panel.transform:Find('@sound').gameObject:GetComponent('Toggle').isOn = false\n"
        "panel:GetComponent('Canvas').sortingOrder = -19995\n"
        "local rt = panel.transform:Find('@icon')\n"
        "rt.sizeDelta = CaskEngine.Vector2.New(64, 32)");
    EXPECT_EQ(text->text, "Hello");
    EXPECT_EQ(text->fontSize, 30);
    EXPECT_EQ(text->color, ash::Color(1, 0, 0, 0.5f));
    // Scripts pass enums as plain numbers: 4 arrives as MiddleCenter, and type 3 below as Filled.
    EXPECT_EQ(text->alignment, ash::TextAnchor::MiddleCenter);
    EXPECT_EQ(image->sprite, sprite);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1.0f);  // clamped
    EXPECT_EQ(image->type, ash::ImageType::Filled);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(panel->GetComponent<ash::Canvas>()->sortingOrder, -19995);
    // The script set sizeDelta on what transform:Find returned, so that handle must expose the
    // rect transform's members.
    EXPECT_EQ(image->rectTransform()->sizeDelta(), (ash::Vector2{64, 32}));
    EXPECT_EQ(Eval<double>("CaskEngine.GameObject.Find('Panel').transform:Find('@title').gameObject:GetComponent('Text').color.a"), 0.5);
}

TEST_F(HostFixture, ScriptTimersRunThroughTheTimerManager) {
    // The fixture adds only the script host, so the timer manager is added here.
    auto* timers = Ashframe::AppFacade::Instance().AddManager<Ashframe::TimerManager>(Ashframe::ManagerName::Timer);
    ASSERT_NE(timers, nullptr);
    ash::bind::Push(host->state(), timers);
    lua_setglobal(host->state(), "timers");
    Run("ticks = 0\n"
        "info = Ashframe.TimerInfo.New('test', function() ticks = ticks + 1 end)\n"
        "timers:AddTimerEvent(info)");
    Frames(35);  // the manager runs at once on its first frame, then once a second
    EXPECT_EQ(Eval<int>("ticks"), 2);
    EXPECT_EQ(Eval<int>("info.tick"), 2);
    Run("timers:StopTimerEvent(info)");
    // A frame is 1/30 s, so the third tick would fall near frame 61. These 31 frames reach frame
    // 66, enough for a timer that was still running to show itself.
    Frames(31);
    EXPECT_EQ(Eval<int>("ticks"), 2);
    EXPECT_TRUE(Eval<bool>("info.stop"));
}

}  // namespace
