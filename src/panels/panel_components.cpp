// Template registration of the tool panel components (the built-in "ConstUI/..." templates and
// the bundled tool panels hold them).

#include "panels/debug_console.h"
#include "engine/core/component_registry.h"
#include "panels/hyperlink_text.h"
#include "panels/loading.h"
#include "panels/logo_helper.h"
#include "panels/uer_agreement.h"
#include "panels/waiting.h"
#include "resources/update_game.h"
#include "resources/version_updater.h"

namespace {

const std::vector<std::pair<std::string, ash::TextAnchor>> kAnchors = {
    {"UpperLeft", ash::TextAnchor::UpperLeft},       {"UpperCenter", ash::TextAnchor::UpperCenter},
    {"UpperRight", ash::TextAnchor::UpperRight},     {"MiddleLeft", ash::TextAnchor::MiddleLeft},
    {"MiddleCenter", ash::TextAnchor::MiddleCenter}, {"MiddleRight", ash::TextAnchor::MiddleRight},
    {"LowerLeft", ash::TextAnchor::LowerLeft},       {"LowerCenter", ash::TextAnchor::LowerCenter},
    {"LowerRight", ash::TextAnchor::LowerRight}};

}  // namespace

void RegisterPanelComponents() {
    auto& reg = ash::ComponentRegistry::Instance();
    reg.Register<Waiting>().Field("refCount", &Waiting::refCount);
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
    reg.Register<UpdateGame>().Field("isUpdateApk", &UpdateGame::isUpdateApk);
    if (!reg.Find(VersionUpdater::kTypeName)) reg.Register<VersionUpdater>();
}

void RegisterToolPanelComponents() {
    RegisterPanelComponents();
    RegisterDebugConsoleComponents();
}
