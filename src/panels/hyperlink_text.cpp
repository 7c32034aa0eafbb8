#include "panels/hyperlink_text.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/render/font_cache.h"
#include "engine/ui/rect_transform.h"

namespace {

// Rich-text tags: they draw no characters, so they are left out when characters are counted.
const std::regex& RichTag() {
    static const std::regex re("</?(color|b|i|size)(=[^>]*)?>");
    return re;
}

std::string StripRich(const std::string& s) { return std::regex_replace(s, RichTag(), ""); }

// Characters that get a quad: every code point except line breaks (the layout draws no glyph
// for them).
int32_t QuadCount(const std::string& s) {
    int32_t n = 0;
    size_t i = 0;
    while (i < s.size()) {
        const uint32_t cp = ash::DecodeUtf8(s, i);
        if (cp != '\n' && cp != '\r') ++n;
    }
    return n;
}

ash::Rect Encapsulate(const ash::Rect& a, const ash::Rect& b) {
    const float x0 = std::min(a.xMin(), b.xMin()), y0 = std::min(a.yMin(), b.yMin());
    const float x1 = std::max(a.xMax(), b.xMax()), y1 = std::max(a.yMax(), b.yMax());
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

const std::regex& HyperlinkText::LinkPattern() {
    static const std::regex re("<a href=([^>\\n\\s]+)>(.*?)(</a>)");
    return re;
}

void HyperlinkText::Awake() { mHyperlinkText = this; }

void HyperlinkText::OnEnable() {
    ash::Text::OnEnable();
    if (!listener_) listener_ = m_OnHrefClick.AddListener([this](const std::string& a) { OnLinkClicked(a); });
}

void HyperlinkText::OnDisable() {
    if (listener_) m_OnHrefClick.RemoveListener(listener_);
    listener_ = 0;
    ash::Text::OnDisable();
}

void HyperlinkText::SetVerticesDirty() { dirty_ = true; }

void HyperlinkText::RebuildOutput() {
    const ash::Text* source = mHyperlinkText.Get();
    const std::string& from = source ? source->text : text;
    std::string out, shown;
    std::vector<HyperlinkInfo> infos;
    size_t last = 0;
    for (auto it = std::sregex_iterator(from.begin(), from.end(), LinkPattern()); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string before = from.substr(last, static_cast<size_t>(m.position(0)) - last);
        out += before;
        shown += StripRich(before);
        HyperlinkInfo info;
        info.name = m.str(1);
        const std::string label = StripRich(m.str(2));
        info.startIndex = QuadCount(shown) * 4;
        info.endIndex = (QuadCount(shown) + QuadCount(label)) * 4 - 1;
        out += kLinkColorOpen + m.str(2) + kLinkColorClose;
        shown += label;
        infos.push_back(std::move(info));
        last = static_cast<size_t>(m.position(0) + m.length(0));
    }
    const std::string rest = from.substr(last);
    out += rest;
    shown += StripRich(rest);
    m_OutputText = std::move(out);
    shown_ = std::move(shown);
    m_HrefInfos = std::move(infos);
    builtFrom_ = from;
    dirty_ = false;
    RebuildBoxes();
}

void HyperlinkText::RebuildBoxes() {
    for (auto& info : m_HrefInfos) info.boxes.clear();
    ash::RectTransform* rt = rectTransform();
    if (!rt || m_HrefInfos.empty()) return;
    const ash::Rect r = rt->rect();
    ash::TextDraw t;
    t.text = &m_OutputText;
    t.richText = true;
    t.font = font.get();
    t.pixelSize = static_cast<float>(fontSize);
    t.alignment = alignment;
    t.lineSpacing = lineSpacing;
    t.wrap = horizontalOverflow == ash::HorizontalWrapMode::Wrap;
    std::vector<ash::PlacedGlyph> glyphs;
    ash::FontCache& fc = ash::FontCache::Instance();
    fc.Layout(t, r.width, r.height, &glyphs);
    const float ascent = fc.Ascent(t.font, t.pixelSize);
    const float lineH = fc.LineHeight(t.font, t.pixelSize);
    // The quad of one character in the text's local space (the layout runs from the top-left
    // corner, y down; local space has its origin at the pivot, y up).
    auto quad = [&](const ash::PlacedGlyph& pg) {
        const float pen = pg.x - static_cast<float>(pg.glyph->xoff);
        const float top = pg.y - static_cast<float>(pg.glyph->yoff) - ascent;
        return ash::Rect{r.x + pen, r.yMax() - top - lineH, std::max(pg.glyph->advance, 1.0f), lineH};
    };
    const int32_t count = static_cast<int32_t>(glyphs.size());
    for (auto& info : m_HrefInfos) {
        int32_t first = info.startIndex / 4;
        const int32_t lastChar = std::min(info.endIndex / 4, count - 1);
        if (first >= count || lastChar < first) continue;  // beyond the mesh: no box
        ash::Rect area = quad(glyphs[static_cast<size_t>(first)]);
        for (int32_t c = first + 1; c <= lastChar; ++c) {
            const ash::Rect q = quad(glyphs[static_cast<size_t>(c)]);
            if (q.xMin() < area.xMin()) {
                // The label goes on on the next line.
                info.boxes.push_back(area);
                area = q;
            } else {
                area = Encapsulate(area, q);
            }
        }
        info.boxes.push_back(area);
    }
}

std::string HyperlinkText::HitTest(ash::Vector2 local) {
    const ash::Text* source = mHyperlinkText.Get();
    if (dirty_ || (source ? source->text : text) != builtFrom_) RebuildOutput();
    else RebuildBoxes();  // the rectangle or the font may have changed since
    for (const auto& info : m_HrefInfos)
        for (const ash::Rect& b : info.boxes)
            if (b.Contains(local)) return info.name;
    return {};
}

bool HyperlinkText::PrepareDraw(ash::DrawCommand& cmd) const {
    // Rebuilt lazily when drawn: a dirty mark or a changed text takes effect on the next frame
    // drawn, as the text mesh would be rebuilt then.
    const ash::Text* source = mHyperlinkText.Get();
    if (dirty_ || (source ? source->text : text) != builtFrom_) const_cast<HyperlinkText*>(this)->RebuildOutput();
    if (shown_.empty()) return false;
    if (!ash::Text::PrepareDraw(cmd)) return false;
    // Drawn with its tags, so the labels show their colour; shown_ (the text without tags)
    // counts the characters the link indices refer to.
    cmd.text.text = &m_OutputText;
    cmd.text.richText = true;
    return true;
}

void HyperlinkText::OnPointerClick(ash::PointerEventData& e) {
    ash::RectTransform* rt = rectTransform();
    if (!rt) return;
    ash::Vector2 local;
    if (!ash::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, e.position, local)) return;
    const std::string address = HitTest(local);
    if (!address.empty()) m_OnHrefClick.Invoke(address);
}

void HyperlinkText::OnLinkClicked(const std::string& address) {
    if (OpenURL) OpenURL(address);
    ash::Log::Info("超链接信息：" + address);
}
