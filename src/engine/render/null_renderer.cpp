/*
 * Draws nothing and keeps a plain record of the latest frame instead. Render replaces the earlier
 * record with one entry per command, in command order, and DrawnObjects reads the object names
 * back in that order.
 */
#include <algorithm>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/render/renderer.h"

namespace ash {

void NullRenderer::Render(const RenderFrame& frame) {
    ++frames_;
    passes_ = frame.passes;
    draws_.clear();
    draws_.reserve(frame.commands.size());
    for (const DrawCommand& c : frame.commands) {
        RecordedDraw d{};
        d.kind = c.kind;
        d.source = c.source;
        // A source that no longer resolves to a component leaves the name empty, yet its draw is
        // still recorded.
        if (auto* comp = dynamic_cast<Component*>(Object::Resolve(c.source))) d.object = comp->sceneObject()->GetName();
        d.pass = c.pass;
        d.sortingLayer = c.sortingLayer;
        d.sortingOrder = c.sortingOrder;
        d.color = c.color;
        // Starting from the first corner and widening gives the right box whatever order the
        // corners come in.
        float x0 = c.quad[0].x, x1 = x0, y0 = c.quad[0].y, y1 = y0;
        for (const Vector2& p : c.quad) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        d.bounds = {x0, y0, x1 - x0, y1 - y0};
        if (c.text.text) d.text = *c.text.text;
        // An unfilled draw shows the whole image, hence 1.
        d.fillAmount = c.filled ? c.fillAmount : 1.0f;
        d.clipped = c.clipped;
        d.clip = c.clip;
        d.triangles = c.indexCount / 3;
        d.blend = c.blend;
        draws_.push_back(std::move(d));
    }
}

std::vector<std::string> NullRenderer::DrawnObjects() const {
    std::vector<std::string> out;
    out.reserve(draws_.size());
    for (const auto& d : draws_) out.push_back(d.object);
    return out;
}

}  // namespace ash
