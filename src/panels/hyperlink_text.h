#pragma once
// A UI text with clickable links: "<a href=ADDRESS>label</a>" is shown as the label in colour
// #31848C, and a tap on the label raises the link-click event with ADDRESS.

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_event.h"

/// A text component with links. It is itself the text whose `text` is read (`mHyperlinkText`
/// points at it). While enabled, a link click opens the address in the system browser and logs
/// "超链接信息：" + address. Main thread only.
class HyperlinkText : public ash::Text, public ash::IPointerClickHandler {
    ASH_COMPONENT(HyperlinkText)
public:
    /// One link of the current text.
    struct HyperlinkInfo {
        /// First and last vertex of the label's character quads in the displayed text (four
        /// vertices per character).
        int32_t startIndex = 0;
        int32_t endIndex = 0;
        /// The link address (the pattern's first group).
        std::string name;
        /// Where the label is drawn, one rectangle per line, in the text's local space.
        std::vector<ash::Rect> boxes;
    };

    /// Opens an address in the system browser (set by the platform layer; unset, nothing is
    /// opened and only the log line is written).
    static inline std::function<void(const std::string&)> OpenURL;

    /// The link pattern: group 1 the address, group 2 the label.
    static const std::regex& LinkPattern();
    /// Colour tag the labels are wrapped in.
    static constexpr const char* kLinkColorOpen = "<color=#31848C>";
    static constexpr const char* kLinkColorClose = "</color>";

    /// The text as displayed (link tags replaced by coloured labels).
    std::string m_OutputText;
    /// One entry per link of the current text.
    std::vector<HyperlinkInfo> m_HrefInfos;
    /// Raised with the clicked link's address.
    ash::UIEvent<const std::string&> m_OnHrefClick;
    /// The text component whose text is read (this component).
    ash::Handle<ash::Text> mHyperlinkText;

    /// Marks the text for rebuilding (the displayed text and the links are recomputed on the next
    /// draw or click).
    void SetVerticesDirty();
    /// Recomputes m_OutputText and m_HrefInfos from `text` now (no boxes yet).
    void RebuildOutput();
    /// Rebuilds the boxes of every link from the laid-out glyphs of the displayed text.
    void RebuildBoxes();
    /// The address of the first link whose box holds `local` (text-local point), or "".
    std::string HitTest(ash::Vector2 local);

    bool PrepareDraw(ash::DrawCommand& cmd) const override;
    void OnPointerClick(ash::PointerEventData& e) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnLinkClicked(const std::string& address);
    bool dirty_ = true;
    std::string builtFrom_;
    std::string shown_;  // the displayed text without colour tags (the text renderer draws plain text)
    uint64_t listener_ = 0;
};
