/*
 * Turns a text placed in the world into one text draw command that faces the screen. AppendDraws
 * projects the object's position and a point one character height along its up axis, takes their
 * distance as the pixel size, measures the tab-expanded text at that size and lays an upright quad
 * around the anchor. The command points at drawn_ instead of owning a string, so the component
 * must outlive the drawing of the frame.
 */
#include "engine/render/text_mesh.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/font_cache.h"

namespace ash {

float TextMesh::characterHeight() const {
    // Negative sizes take the default too. With fontSize 0 and characterSize 1 the height is 13 *
    // 1 / 10 = 1.3 units.
    const int size = fontSize > 0 ? fontSize : kDefaultFontSize;
    return float(size) * characterSize / 10.0f;
}

std::string TextMesh::DrawnText() const {
    if (text.find('\t') == std::string::npos) return text;
    // Rounds to whole spaces, so 2.5 gives 3; a negative tabSize becomes 0 and tabs vanish.
    const std::string tab(size_t(std::max(0L, std::lround(tabSize))), ' ');
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\t') out += tab;
        else out += c;
    }
    return out;
}

bool TextMesh::GetWorldQuad(WorldQuad&) const { return false; }

bool TextMesh::AppendDraws(const Camera& camera, const ScreenProjector& proj, const DrawCommand& base,
                           RenderFrame& frame) const {
    if (text.empty()) return true;
    DrawCommand cmd = base;
    cmd.kind = DrawKind::Text;
    cmd.color = color;
    if (const Material* m = sharedMaterial.get(); m && m->HasProperty("_Color")) cmd.color = cmd.color * m->GetColor("_Color");
    if (cmd.color.a <= 0) return true;

    // The pixel size: one character height, measured on the screen along the object's up axis.
    const Transform* tr = transform();
    const Vector3 origin = tr->position();
    const float height = characterHeight() * std::fabs(tr->lossyScale().y);
    const Vector3 s0 = proj.Project(origin), s1 = proj.Project(origin + tr->rotation() * Vector3::up() * height);
    if (!camera.orthographic && s0.z < camera.nearClipPlane) return true;
    const float px = std::hypot(s1.x - s0.x, s1.y - s0.y);
    // The negated test also drops a NaN size.
    if (!(px >= 1)) return true;

    drawn_ = DrawnText();
    const Vector2 size = FontCache::Instance().Measure(font.get(), px, drawn_, lineSpacing, -1, richText);
    // The anchor is read as a cell of a 3 by 3 grid: value 7 gives col 1 and row 2, so the block
    // moves left by half its width and up by its full height.
    const int a = static_cast<int>(anchor), col = a % 3, row = a / 3;
    const float left = s0.x - float(col) * size.x / 2, top = s0.y + float(row) * size.y / 2;
    // A pixel of room on the right, so rounding never breaks a line early.
    const float right = left + size.x + 1, bottom = top - size.y;
    const Rect view = proj.pixelRect;
    if (right < view.xMin() || left > view.xMax() || top < view.yMin() || bottom > view.yMax()) return true;
    cmd.quad[0] = {left, bottom}, cmd.quad[1] = {left, top}, cmd.quad[2] = {right, top}, cmd.quad[3] = {right, bottom};
    cmd.text.text = &drawn_;
    cmd.text.font = font.get();
    cmd.text.pixelSize = px;
    cmd.text.alignment = static_cast<TextAnchor>(static_cast<int>(alignment));  // the upper row
    cmd.text.lineSpacing = lineSpacing;
    cmd.text.wrap = false;
    cmd.text.richText = richText;
    frame.commands.push_back(cmd);
    return true;
}

}  // namespace ash
