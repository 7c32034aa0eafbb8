// Template registration of the tool panel components (the built-in "ConstUI/..." templates and
// the bundled tool panels hold them).

#include "panels/debug_console.h"
#include "engine/core/component_registry.h"
#include "panels/hyperlink_text.h"
#include "panels/loading.h"
#include "panels/logo_helper.h"
#include "panels/uer_agreement.h"
#include "panels/waiting.h"
#include "panels/bubble_tips_helper.h"
#include "panels/guide_helper.h"
#include "panels/notices.h"
#include "panels/tool_tips.h"
#include "panels/tv_text_helper.h"
#include "resources/update_game.h"
#include "resources/version_updater.h"

namespace {

// Pairs each anchor name with its enumerator for the Enum field "alignment" of HyperlinkText
// below, so "MiddleCenter" selects TextAnchor::MiddleCenter. The vector is built during static
// initialization, so RegisterPanelComponents must not run from a static initializer in another
// source file, where the table may still be empty.
const std::vector<std::pair<std::string, ash::TextAnchor>> kAnchors = {
    {"UpperLeft", ash::TextAnchor::UpperLeft},       {"UpperCenter", ash::TextAnchor::UpperCenter},
    {"UpperRight", ash::TextAnchor::UpperRight},     {"MiddleLeft", ash::TextAnchor::MiddleLeft},
    {"MiddleCenter", ash::TextAnchor::MiddleCenter}, {"MiddleRight", ash::TextAnchor::MiddleRight},
    {"LowerLeft", ash::TextAnchor::LowerLeft},       {"LowerCenter", ash::TextAnchor::LowerCenter},
    {"LowerRight", ash::TextAnchor::LowerRight}};

}  // namespace

// The tips, bubble tips, notices and dialogs.
void RegisterTipAndDialogComponents() {
    // RegisterPanelComponents already calls this function, so code that runs that one has no need
    // to call this as well. The types go into the one shared registry.
    auto& reg = ash::ComponentRegistry::Instance();
    // The string is the field's key and the member pointer says where its value goes. The two are
    // independent: renaming the C++ member is harmless as long as the key stays.
    reg.Register<ToolTips>().Field("mEventTipsAlpha", &ToolTips::mEventTipsAlpha);
    reg.Register<BubbleTipsHelper>()
        .Field("skillObj", &BubbleTipsHelper::skillObj)
        .Field("skillIcon", &BubbleTipsHelper::skillIcon)
        .Field("skillText", &BubbleTipsHelper::skillText)
        .Field("skillName", &BubbleTipsHelper::skillName)
        .Field("costNode", &BubbleTipsHelper::costNode)
        .Field("buffObj", &BubbleTipsHelper::buffObj)
        .Field("buffMemberIcon", &BubbleTipsHelper::buffMemberIcon)
        .Field("buffStypeIcon", &BubbleTipsHelper::buffStypeIcon)
        .Field("buffTypeIcon", &BubbleTipsHelper::buffTypeIcon)
        .Field("buffText", &BubbleTipsHelper::buffText)
        .Field("buffTypeObj", &BubbleTipsHelper::buffTypeObj)
        .Field("groundObject", &BubbleTipsHelper::groundObject)
        .Field("groundObjectMoveAble", &BubbleTipsHelper::groundObjectMoveAble)
        .Field("goundIntroText", &BubbleTipsHelper::goundIntroText)
        .Field("propertyObject", &BubbleTipsHelper::propertyObject)
        .Field("propertyObjectAble", &BubbleTipsHelper::propertyObjectAble)
        .Field("propertyText", &BubbleTipsHelper::propertyText)
        .Field("talkObject", &BubbleTipsHelper::talkObject)
        .Field("talkTextBG", &BubbleTipsHelper::talkTextBG)
        .Field("talkText", &BubbleTipsHelper::talkText);
    // Just the two scene objects are fields here. The image, text and rect handles, the speed and
    // the colours of Announces are not template data.
    reg.Register<Announces>().Field("bg", &Announces::bg).Field("text", &Announces::text);
    // The limit is the one registered field; the ids, their data and the slot map are run-time
    // state and stay out of the template.
    reg.Register<ChengjiuTipHelper>().Field("MaxShowChengjiu", &ChengjiuTipHelper::MaxShowChengjiu);
    // The three dialogs register without fields, so their button, text and object handles are not
    // filled through this table. The bare registration is still needed for the type to be known to
    // the registry.
    reg.Register<QuitGame>();
    reg.Register<Reconnection>();
    reg.Register<SystemSetting>();
    // If a member is declared in a base class, &TVTextHelper::interval has that base's pointer
    // type. Spelling out float fixes the value type instead of leaving it to be deduced from the
    // pointer.
    reg.Register<TVTextHelper>().Field<float>("interval", &TVTextHelper::interval);
    reg.Register<TVTextMeshHelper>().Field<float>("interval", &TVTextMeshHelper::interval);
    // The guide overlay: its mask is a graphic, written like an image.
    reg.Register<GuideHighlightMask>()
        .Field<ash::Color>("color", &GuideHighlightMask::color)
        .Field<bool>("raycastTarget", &GuideHighlightMask::raycastTarget)
        .Field("guideArea", &GuideHighlightMask::guideArea);
    // guideArea appears here and on GuideHighlightMask above. They are separate members of
    // separate components, so each one needs its own value.
    reg.Register<GuideHelper>()
        .Field("guideMask", &GuideHelper::guideMask)
        .Field("guideArea", &GuideHelper::guideArea)
        .Field("guideAreaAnimation", &GuideHelper::guideAreaAnimation)
        .Field("guideTextBG", &GuideHelper::guideTextBG)
        .Field("guideText", &GuideHelper::guideText)
        .Field("guideButton", &GuideHelper::guideButton)
        .Field("picture", &GuideHelper::picture)
        .Field("guideTriggerArea", &GuideHelper::guideTriggerArea);
}

// Registers the panels and then, through RegisterTipAndDialogComponents, the tips and dialogs.
// RegisterToolPanelComponents wraps this and adds the debug console, so a caller picks one entry
// point instead of calling them in turn.
void RegisterPanelComponents() {
    auto& reg = ash::ComponentRegistry::Instance();
    // root, background and animaitonTransfrom, which scripts can read, are not registered as
    // template fields.
    reg.Register<Waiting>().Field("refCount", &Waiting::refCount);
    // Keys keep the members' spelling, "downTextPrpgress" included. Changing a key here without
    // changing the templates that use it would separate the stored value from its member.
    reg.Register<Loading>()
        .Field("loadingProgressImage", &Loading::loadingProgressImage)
        .Field("LoadingBG", &Loading::LoadingBG)
        .Field("loadingProgressText", &Loading::loadingProgressText)
        .Field("loadingTips", &Loading::loadingTips)
        .Field("mazeName", &Loading::mazeName)
        .Field("mazeNameBG", &Loading::mazeNameBG)
        .Field("uiNode", &Loading::uiNode)
        .Field("downloadTips", &Loading::downloadTips)
        .Field("downTextImage", &Loading::downTextImage)
        .Field("downTextPrpgress", &Loading::downTextPrpgress)
        .Field("downTextSpeed", &Loading::downTextSpeed);
    reg.Register<LogoHelper>()
        .Field("orvelLogoBtn", &LogoHelper::orvelLogoBtn)
        .Field("logoBtn", &LogoHelper::logoBtn)
        .Field("phoneBtn", &LogoHelper::phoneBtn)
        .Field("orvelImage", &LogoHelper::orvelImage)
        .Field("orvelLogoImage", &LogoHelper::orvelLogoImage)
        .Field("logoImage", &LogoHelper::logoImage)
        .Field("phoneImage", &LogoHelper::phoneImage);
    // isAgreeGou is also bound as a script field, so its value can change after the template has
    // set it.
    reg.Register<UerAgreement>()
        .Field("agreeBtn1", &UerAgreement::agreeBtn1)
        .Field("agreeBtn2", &UerAgreement::agreeBtn2)
        .Field("agreeBtn3", &UerAgreement::agreeBtn3)
        .Field("agreeBtn4", &UerAgreement::agreeBtn4)
        .Field("agreeBtn", &UerAgreement::agreeBtn)
        .Field("agreedisBtn", &UerAgreement::agreedisBtn)
        .Field("agreegrayBtn", &UerAgreement::agreegrayBtn)
        .Field("agreeGouBtn", &UerAgreement::agreeGouBtn)
        .Field("agreedisBtnImageGou", &UerAgreement::agreedisBtnImageGou)
        .Field("agreeGouTip", &UerAgreement::agreeGouTip)
        .Field("isAgreeGou", &UerAgreement::isAgreeGou);
    {
        // A text with links: the text's own fields, so a template writes it like any text.
        auto b = reg.Register<HyperlinkText>();
        // Enum fields are written by name through a table, the others as plain values.
        // horizontalOverflow has just two names, so its table stands inline, while the nine
        // anchors come from kAnchors. A new enumerator needs a new row before a template can name
        // it.
        b.Field<ash::Color>("color", &HyperlinkText::color)
            .Field<bool>("raycastTarget", &HyperlinkText::raycastTarget)
            .Field<std::string>("text", &HyperlinkText::text)
            .Field<int>("fontSize", &HyperlinkText::fontSize)
            .Enum<ash::TextAnchor>("alignment", &HyperlinkText::alignment, kAnchors)
            .Field<float>("lineSpacing", &HyperlinkText::lineSpacing)
            .Enum<ash::HorizontalWrapMode>("horizontalOverflow", &HyperlinkText::horizontalOverflow,
                                           {{"Wrap", ash::HorizontalWrapMode::Wrap},
                                            {"Overflow", ash::HorizontalWrapMode::Overflow}});
    }
    // Like the panels above, this type is registered without looking for an earlier registration,
    // unlike VersionUpdater below.
    reg.Register<UpdateGame>().Field("isUpdateApk", &UpdateGame::isUpdateApk);
    RegisterTipAndDialogComponents();
    // Registered only if the registry has no type of this name yet, so an earlier registration of
    // VersionUpdater is kept whichever code made it.
    if (!reg.Find(VersionUpdater::kTypeName)) reg.Register<VersionUpdater>();
}

// The widest of the three entry points: panels, tips and dialogs first, then the debug console
// components.
void RegisterToolPanelComponents() {
    RegisterPanelComponents();
    RegisterDebugConsoleComponents();
}
