#pragma once
// One frame's draw list: what the render system hands to the backend. Everything is resolved to
// target pixels (origin bottom-left, y up) and sorted: the backend draws the commands in order.
// Pointers in a command (textures, fonts, text) stay valid only while Renderer::Render runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/font.h"
#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace ash {

class RenderTexture;
struct MeshPass;

enum class DrawKind : uint8_t { Sprite, Image, RawImage, Text };

/// How an image is cut by its fill amount. Values are the template names' order.
enum class FillMethod : uint8_t { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

/// Text anchoring inside its rectangle.
enum class TextAnchor : uint8_t {
    UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

/// How a draw's pixels combine with the target's: source-over alpha (`Normal`, also called
/// `Alpha`), additive (colour times alpha added), multiply or screen.
enum class BlendMode : uint8_t { Normal, Alpha = Normal, Additive, Multiply, Screen };

/// One vertex of a triangle draw: target pixels, normalised texture coordinates, a colour
/// multiplied with the texel and the command's colour.
struct MeshVertex {
    Vector2 position;
    Vector2 uv;
    Color color = Color::white();
};

struct TextDraw {
    const std::string* text = nullptr;  ///< UTF-8; '\n' breaks lines
    const Font* font = nullptr;         ///< null: the default font
    float pixelSize = 14;               ///< glyph size in target pixels
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1;
    bool wrap = true;                   ///< wrap at the rectangle's width
    bool richText = false;              ///< <color>, <b>, <i>, <size> tags (engine/render/rich_text.h)
};

struct DrawCommand {
    DrawKind kind = DrawKind::Sprite;
    ObjectId source;                ///< the component that asked for the draw
    int pass = 0;                   ///< index into RenderFrame::passes
    int sortingLayer = 0;           ///< rank of the sorting layer
    int sortingOrder = 0;
    Color color = Color::white();   ///< final tint, canvas group alpha included
    /// Corners in target pixels: bottom-left, top-left, top-right, bottom-right of the image.
    Vector2 quad[4];
    const Texture* texture = nullptr;  ///< null: a plain white texture
    Rect uv{0, 0, 1, 1};               ///< normalised texture rectangle
    /// 9-slice border of the sprite in texture pixels (left, bottom, right, top) and the scale
    /// from texture pixels to target pixels for it; drawn sliced when `sliced` is set.
    bool sliced = false;
    Vector4 border;
    float borderScale = 1;
    /// Filled images: the part kept is chosen by method, origin and amount.
    bool filled = false;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    /// Axis-aligned clip rectangle in target pixels (scroll view viewports).
    bool clipped = false;
    Rect clip;
    /// Shaped mask: index into RenderFrame::masks, or -1. The command is drawn only where that
    /// mask's shapes, and those of every mask above it, have alpha above zero.
    int mask = -1;
    TextDraw text;
    /// How the pixels combine with the target (particles, armature slots, image effects).
    BlendMode blend = BlendMode::Normal;
    /// Drawn in grey levels (grey materials).
    bool grey = false;
    /// How far a grey draw goes to grey: 1 all the way ("Effect/SimpleBW"), less for a partial
    /// desaturation ("Effect/Grey" by its "_Amount"). Used only when `grey` is set.
    float greyAmount = 1;
    /// Outlined in `outlineColor` by the outline highlighter, over the pass.
    bool outlined = false;
    Color outlineColor;
    /// Triangles instead of the quad (skinned meshes, atlas regions): `indexCount` indices from
    /// `firstIndex` in RenderFrame::meshIndices, naming vertices of RenderFrame::meshVertices.
    uint32_t firstIndex = 0, indexCount = 0;
};

class Material;

/// A full-screen pass run over a camera's picture after the camera has drawn (see
/// engine/render/image_effects.h). The material stays valid while Renderer::Render runs.
struct ImageEffectStep {
    enum class Kind : uint8_t {
        MotionBlur,  ///< frame accumulation: the picture is mixed with the last ones by `amount`
        Saturation,  ///< colour kept by `amount` (0 grey, 1 unchanged)
        Material,    ///< the picture drawn through `material` (its shader names the effect)
    };
    Kind kind = Kind::Material;
    float amount = 0;
    const Material* material = nullptr;
    ObjectId source;  ///< the effect component
};

/// One camera's (or the overlay's) part of the frame.
struct RenderPass {
    ObjectId camera;         ///< null for the screen-space overlay
    Rect pixelRect;          ///< viewport in target pixels
    bool clearColor = false;
    Color background;
    RenderTexture* target = nullptr;  ///< null: the screen
    size_t firstCommand = 0, commandCount = 0;
    /// Image effects of the camera, in their order on it.
    std::vector<ImageEffectStep> effects;
    /// The camera's 3D meshes, drawn after the clear and before the commands (null: none).
    std::shared_ptr<const MeshPass> meshes;
};

/// A mask shaped by its graphic: its commands in RenderFrame::maskShapes (drawn for their
/// alpha only), inside the mask `parent` (-1: none). Masks nest by intersection.
struct DrawMask {
    int parent = -1;
    uint32_t firstShape = 0, shapeCount = 0;
};

struct RenderFrame {
    int width = 0, height = 0;  ///< screen size in pixels
    uint64_t frameSerial = 0;
    std::vector<RenderPass> passes;
    std::vector<DrawCommand> commands;
    std::vector<MeshVertex> meshVertices;
    std::vector<uint32_t> meshIndices;
    std::vector<DrawMask> masks;
    std::vector<DrawCommand> maskShapes;
    void Clear() {
        masks.clear();
        maskShapes.clear();
        passes.clear();
        commands.clear();
        meshVertices.clear();
        meshIndices.clear();
    }
};

}  // namespace ash
