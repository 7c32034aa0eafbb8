#pragma once
// Render backends. The render system builds each frame's sorted draw list and hands it to the
// current backend: the null renderer records it (tests, headless runs), the software renderer
// draws it into an RGBA frame (screenshots, golden images).

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/render/draw_list.h"

namespace ash {

class Renderer {
public:
    virtual ~Renderer() = default;
    /// Draws one frame. Main thread.
    virtual void Render(const RenderFrame& frame) = 0;
    /// The last frame's pixels, or null when the backend keeps none.
    virtual const Texture* frameTexture() const { return nullptr; }
};

/// One recorded draw, with the values a test wants to read.
struct RecordedDraw {
    DrawKind kind;
    ObjectId source;
    std::string object;   ///< name of the drawing component's scene object
    int pass;
    int sortingLayer;
    int sortingOrder;
    Color color;
    Rect bounds;          ///< bounding box of the quad, target pixels
    std::string text;     ///< texts only
    float fillAmount;
    bool clipped;
    Rect clip;
    uint32_t triangles = 0;  ///< triangle draws: how many
    BlendMode blend = BlendMode::Normal;
};

/// Records the last frame's draw list in draw order. Owns nothing else.
class NullRenderer : public Renderer {
public:
    void Render(const RenderFrame& frame) override;
    const std::vector<RecordedDraw>& lastFrame() const { return draws_; }
    const std::vector<RenderPass>& lastPasses() const { return passes_; }
    uint64_t framesRendered() const { return frames_; }
    /// Names of the drawn objects in draw order (handy in assertions).
    std::vector<std::string> DrawnObjects() const;

private:
    std::vector<RecordedDraw> draws_;
    std::vector<RenderPass> passes_;
    uint64_t frames_ = 0;
};

}  // namespace ash
