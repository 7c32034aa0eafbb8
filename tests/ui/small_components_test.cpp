// UI localisation from language files, digit-sprite numbers and the part registry.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/app_const.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "panel_fixture.h"
#include "ui/language_helper.h"
#include "ui/widgets/small_components.h"

namespace uitest {
namespace {

// The utility logger's lines while it lives.
struct UtilLog {
    // The console switch has to be on as well as the writer being set. Create the object before
    // the action whose messages matter, since earlier lines are not collected.
    UtilLog() {
        Ashframe::AppConst::UseConsole = true;
        Ashframe::Util::consoleWriter = [this](ash::LogLevel, const std::string& s) { lines += s + "\n"; };
    }
    // The writer holds a pointer to this object, so it must be removed before the object goes. It
    // is cleared, not put back to a previous one, so two of these cannot be nested: the inner one
    // would silence the outer.
    ~UtilLog() {
        Ashframe::AppConst::UseConsole = false;
        Ashframe::Util::consoleWriter = nullptr;
    }
    bool Contains(const std::string& s) const { return lines.find(s) != std::string::npos; }
    std::string lines;
};

class SmallComponentsTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        AddManagers();
    }
    // A panel "name" with a title "&title", a text "plain" and the language component.
    ash::SceneObject* Panel(const std::string& name) {
        // The texts are translated while the template is being instantiated, so a language file
        // for this name has to be written before Panel() is called. The template goes in under the
        // same name that the language file uses.
        Builtin("ConstUI/" + name, Obj(name, {Obj("&title", {}, {Comp("Text", {{"text", "默认"}})}),
                                              Obj("plain", {}, {Comp("Text", {{"text", "固定"}})})},
                                       {Comp("LanguageHelper")}));
        auto tpl = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>("ConstUI/" + name);
        return tpl->Instantiate(nullptr);
    }
    // The child must exist and carry a Text, as neither pointer is checked.
    std::string TextOf(ash::SceneObject* p, const char* child) { return p->FindChild(child)->GetComponent<ash::Text>()->text; }
};

TEST_F(SmallComponentsTest, ALanguageFileReplacesMarkedTextsAndMissingKeysKeepTheTemplate) {
    // The three entries cover a marked name that exists, a name that exists but has no &, and a
    // marked name that the panel lacks.
    Write("builtin/Data/language_ui_config/Bag.json",
          R"({"languageDatas": [{"bindName": "&title", "bindText": "Bag"}, {"bindName": "plain", "bindText": "no"},
                                {"bindName": "&gone", "bindText": "x"}]})");
    UtilLog log;
    ash::SceneObject* bag = Panel("Bag");
    EXPECT_EQ(TextOf(bag, "&title"), "Bag");
    EXPECT_EQ(TextOf(bag, "plain"), "固定") << "names without & are not translated";
    // Entries that match nothing are logged but do not make the file count as failed.
    EXPECT_TRUE(bag->GetComponent<LanguageHelper>()->isOk);
    // An unmarked name gets the same message as a missing one, although the panel does have a
    // child called plain.
    EXPECT_TRUE(log.Contains("配置表配置了配置了一个ui里面不存在的名字:plain"));
    EXPECT_TRUE(log.Contains("配置表配置了配置了一个ui里面不存在的名字:&gone"));

    // No file: the template's texts, and a note.
    ash::SceneObject* shop = Panel("Shop");
    EXPECT_EQ(TextOf(shop, "&title"), "默认");
    EXPECT_FALSE(shop->GetComponent<LanguageHelper>()->isOk);
    EXPECT_TRUE(log.Contains("界面 <color=#ff0000>Shop</color> 还没有配置语言版本文件"));

    // A file that does not parse changes nothing.
    Write("builtin/Data/language_ui_config/Mail.json", "{not json");
    EXPECT_EQ(TextOf(Panel("Mail"), "&title"), "默认");
    EXPECT_TRUE(log.Contains("解析错误。"));
}

TEST_F(SmallComponentsTest, TheEnglishFilesOfTheBuiltInDialogsNameTheirWidgets) {
    // This test uses the real dialog templates and English files from the source tree, so renaming
    // a widget in one without the other makes it fail.
    for (const char* panel : {"Tools_Quit", "Tools_Reconnection", "Tools_SystemSetting"}) {
        // A missing file reads as an empty string. For a template, the JSON parser then throws.
        auto read = [](const std::string& p) {
            std::ifstream in(p);
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        };
        const std::string root = std::string(ASH_SOURCE_DIR) + "/content/builtin/";
        // The English file is copied to the path without a language folder, which is where the
        // component looks.
        Write(std::string("builtin/Data/language_ui_config/") + panel + ".json",
              read(root + "Data/language_ui_config/en/" + panel + ".json"));
        Builtin(std::string("ConstUI/") + panel, json::parse(read(root + "ConstUI/" + panel + ".template.json")));
        // Each dialog gets a fresh log, so a mismatch is reported under the right name.
        UtilLog log;
        auto tpl = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>(std::string("ConstUI/") + panel);
        ash::SceneObject* p = tpl->Instantiate(nullptr);
        EXPECT_TRUE(p->GetComponent<LanguageHelper>()->isOk) << panel;
        EXPECT_FALSE(log.Contains("不存在的名字")) << panel;
        EXPECT_FALSE(log.Contains("但是ui里面没有这个名字")) << panel;
        // The settings dialog nests its title under container, the other two under bg.
        const std::string title = std::string(panel) == "Tools_SystemSetting" ? "container/Panel/&Title" : "bg/Panel/&Title";
        ASSERT_TRUE(p->FindChild(title)) << panel;
        const std::string& shown = p->FindChild(title)->GetComponent<ash::Text>()->text;
        // Any of the three English titles will do, but a title that kept its template text fails
        // unless that text is one of them.
        EXPECT_TRUE(shown == "Notice" || shown == "Connection lost" || shown == "Settings") << panel << ": " << shown;
    }
}

TEST(ImageNumber, DigitSpritesForSignsZeroAndLongNumbers) {
    using V = std::vector<std::string>;
    // With true the sign comes first and the digits follow from the highest down. Zero gets no
    // sign at all, and with false a negative number shows just its digits.
    EXPECT_EQ(ImageNumberHelper::SpriteNames(true, 25), (V{"sign_ADD", "Num2", "Num5"}));
    EXPECT_EQ(ImageNumberHelper::SpriteNames(true, -7), (V{"sign_DEC", "Num7"}));
    EXPECT_EQ(ImageNumberHelper::SpriteNames(true, 0), (V{"Num0"}));
    EXPECT_EQ(ImageNumberHelper::SpriteNames(false, -7), (V{"Num7"}));
    // Thirteen digits do not fit in 32 bits, so this fails if the number is narrowed on the way.
    EXPECT_EQ(ImageNumberHelper::SpriteNames(false, 1234567890123).size(), 13u);
    EXPECT_EQ(ImageNumberHelper::SpriteNames(true, -1234567890123).front(), "sign_DEC");
}

TEST_F(SmallComponentsTest, ShowImageNumberUsesOneChildPerCharacter) {
    ash::SceneObject* row = ash::SceneObject::Create("Row");
    for (int i = 0; i < 4; ++i) ash::SceneObject::Create("d" + std::to_string(i), row)->AddComponent<ash::Image>();
    auto* h = row->AddComponent<ImageNumberHelper>();
    h->ShowImageNumber(true, -42);
    // -42 takes three sprites: the sign, 4 and 2. Children 0 to 2 are on and the spare fourth is
    // off.
    EXPECT_TRUE(row->GetChild(2)->activeSelf());
    EXPECT_FALSE(row->GetChild(3)->activeSelf());
    h->ShowImageNumber(false, 5);
    EXPECT_TRUE(row->GetChild(0)->activeSelf());
    // The shorter number has to switch off children that the longer one left active, or old digits
    // would stay beside the 5.
    EXPECT_FALSE(row->GetChild(1)->activeSelf());
}

TEST_F(SmallComponentsTest, PartsRegistryLooksUpAndSortsFromScripts) {
    ash::SceneObject* role = ash::SceneObject::Create("Role");
    auto* head = ash::SceneObject::Create("Head", role)->AddComponent<ash::SpriteRenderer>();
    ash::SceneObject::Create("Body", role)->AddComponent<ash::SpriteRenderer>();
    role->AddComponent<GameObectOneInfo>();
    // Parts can be added with or without a description. The second body entry points at a
    // different object, to show that it does not displace the first.
    Run(R"lua(
        local role = CaskEngine.GameObject.Find("Role")
        info = role:GetComponent("GameObectOneInfo")
        info:SetKey(7)
        info:AddGameObjectChildInfo("head", CaskEngine.GameObject.Find("Role/Head"))
        info:AddGameObjectChildInfo("body", "the body", CaskEngine.GameObject.Find("Role/Body"))
        info:AddGameObjectChildInfo("body", CaskEngine.GameObject.Find("Role/Head"))
        info:SetAllLayerSortOrder("", 10)
        found = info:GetGameObjectChildInfo("body").ChildInfoDescription
        missing = info:GetGameObjectChildInfo("tail") == nil
        wrongKind = info:GetGameObjectChildInfo("body", true) == nil
        info:RmoveGameObjectChildInfo("body")
        left = info.ChildrenInfo
    )lua");
    EXPECT_EQ(Eval<std::string>("found"), "the body");
    EXPECT_TRUE(Eval<bool>("missing"));
    // The key exists, but the extra argument asks for another kind of part, so the lookup gives
    // nil.
    EXPECT_TRUE(Eval<bool>("wrongKind"));
    // One removal is enough to get rid of body, even after the repeated add, and only head
    // remains.
    EXPECT_EQ(Eval<int>("left"), 1);
    EXPECT_EQ(Eval<int>("info:GetKey()"), 7);
    // The order reaches the renderer on the registered object itself.
    EXPECT_EQ(head->sortingOrder, 10);
    EXPECT_EQ(head->sortingLayerName(), "Default");
}

TEST_F(SmallComponentsTest, TemplatesCarryTheGrowingListAndTheKeyValueRecord) {
    // The content's height is what the list follows. The maximum of 500 is set on the growing
    // component, and referRect finds the content by its path.
    json rect{{"type", "RectTransform"}, {"sizeDelta", {400, 300}}};
    json list = Obj("List", {json{{"name", "Content"}, {"transform", rect}}},
                    {Comp("LayoutElement"), Comp("ScrollRect"),
                     Comp("LayElementMaxPreferSet", {{"referRect", {{"path", "Content"}, {"component", "RectTransform"}}},
                                                     {"maxHeight", 500}}),
                     Comp("StringKeyValueArray", {{"items", json::array({json{{"key", "atlas_a"}, {"v", {"a1", "a2"}}},
                                                                         json{{"key", "atlas_b"}}})}})});
    list["transform"] = json{{"type", "RectTransform"}, {"sizeDelta", {400, 500}}};
    Builtin("ConstUI/List", list);
    ash::SceneObject* go = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>("ConstUI/List")->Instantiate(nullptr);
    go->SetName("List");
    auto* grow = go->GetComponent<LayElementMaxPreferSet>();
    ASSERT_NE(grow, nullptr);
    auto* le = go->GetComponent<ash::LayoutElement>();
    auto* scroll = go->GetComponent<ash::ScrollRect>();
    // The template names neither the layout element nor the scroll rect, so the component has to
    // find them itself.
    ASSERT_EQ(grow->layoutElement.Get(), le) << "found on the same object";
    ASSERT_EQ(grow->scrollRect.Get(), scroll);
    auto* content = dynamic_cast<ash::RectTransform*>(go->FindChild("Content")->transform());
    ASSERT_EQ(grow->referRect.Get(), content);
    // Content of 300 under a maximum of 500: as high as the content, no scrolling; 600: capped, scrolls.
    struct Case {
        float content, preferred;
        bool scrolls;
    };
    // The preferred height is the smaller of content and maximum, and scrolling starts when the
    // content reaches the maximum, not only beyond it: 500 already scrolls. The last case follows
    // two scrolling ones, so it also shows scrolling being switched off again.
    for (const Case& c : {Case{300, 300, false}, Case{600, 500, true}, Case{500, 500, true}, Case{0, 0, false}}) {
        content->SetSizeDelta({400, c.content});
        // The height is worked out during a frame, not when the content's size is set.
        Frames(1);
        EXPECT_FLOAT_EQ(le->preferredHeight, c.preferred) << c.content;
        EXPECT_EQ(scroll->enabledSelf(), c.scrolls) << c.content;
    }

    auto* record = go->GetComponentByName("StringKeyValueArray");
    ASSERT_NE(record, nullptr);
    auto* kv = dynamic_cast<StringKeyValueArrayComponent*>(record);
    ASSERT_NE(kv, nullptr);
    ASSERT_EQ(kv->items.size(), 2u);
    EXPECT_EQ(*kv->Find("atlas_a"), (std::vector<std::string>{"a1", "a2"}));
    // A key without values gives an empty list, while an unknown key gives a null pointer. Callers
    // have to check for null before using the result.
    EXPECT_TRUE(kv->Find("atlas_b")->empty());
    EXPECT_EQ(kv->Find("atlas_c"), nullptr);
    // The record keeps the order of the template, so the second item is atlas_b.
    EXPECT_EQ(kv->ToRecord().items.at(1).key, "atlas_b");
    Run(R"lua(kv = CaskEngine.GameObject.Find("List"):GetComponent("StringKeyValueArray"))lua");
    EXPECT_EQ(Eval<std::string>("table.concat(kv.keys, ',') .. ':' .. table.concat(kv:GetValues('atlas_a'), ',')"),
              "atlas_a,atlas_b:a1,a2");
    // In scripts the unknown key comes back as nil, matching the null pointer above.
    EXPECT_TRUE(Eval<bool>("kv:GetValues('none') == nil"));
    // A malformed record is a logged template error: the copy is made without its items.
    Builtin("ConstUI/BadList", Obj("Bad", {}, {Comp("StringKeyValueArray", {{"items", json::array({json{{"v", {"x"}}}})}})}));
    // The single item has values but no key, which makes it malformed. The object and its
    // component are still created, so callers find an empty record and not a missing component.
    ash::SceneObject* bad = ash::BuiltinResources::Instance().Load<ash::TemplateAsset>("ConstUI/BadList")->Instantiate(nullptr);
    ASSERT_NE(bad, nullptr);
    auto* empty = dynamic_cast<StringKeyValueArrayComponent*>(bad->GetComponentByName("StringKeyValueArray"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->items.empty());
}

}  // namespace
}  // namespace uitest
