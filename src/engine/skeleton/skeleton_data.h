#pragma once
// Skeletal-animation data in the DragonBones JSON format (5.0 to 5.5, and the 4.5 frame layout):
// the "_ske.json" file (armatures, bones, slots, skins, animations) and its texture atlas (the
// "_tex.json" file and its PNG). docs/formats.md ("Skeletal-animation data") lists what is read
// and what is ignored.
//
// Coordinates are the format's own: pixels, x to the right, y DOWN, angles in degrees measured
// clockwise on screen. The armature component turns them into world units (y up) when it draws.
//
// Immutable once read, except for the frame cache that armatures fill (main thread).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/core/math.h"

namespace ash {

/// A 2D affine matrix: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine2D {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vector2 ApplyVector(Vector2 p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
    Affine2D operator*(const Affine2D& o) const;  ///< this after o
    Affine2D Inverse() const;
    float Determinant() const { return a * d - b * c; }
};

/// A decomposed transform as the format writes it: position, skew angles (skY is the rotation),
/// scale. Angles in degrees.
struct SkTransform {
    float x = 0, y = 0, skX = 0, skY = 0, scX = 1, scY = 1;
    Affine2D ToMatrix() const;
    static SkTransform FromMatrix(const Affine2D& m);
};

/// The colour transform of a slot: multipliers 0..1 and offsets -255..255 (offsets are read and
/// kept, but drawing applies the multipliers only).
struct SkColor {
    float aM = 1, rM = 1, gM = 1, bM = 1;
    float aO = 0, rO = 0, gO = 0, bO = 0;
    Color ToColor() const { return {rM, gM, bM, aM}; }
};

enum class SkBlend : uint8_t { Normal, Add, Multiply, Screen };

struct SkBone {
    std::string name;
    int parent = -1;  ///< earlier bone index, or -1 for a root
    SkTransform transform;
    float length = 0;
    bool inheritTranslation = true, inheritRotation = true, inheritScale = true, inheritReflection = true;
};

struct SkSlot {
    std::string name;
    int bone = 0;
    int displayIndex = 0;  ///< -1 shows nothing
    SkColor color;
    SkBlend blend = SkBlend::Normal;
};

/// One region of the atlas: its rectangle in atlas pixels (y down from the image's top), whether
/// it is stored rotated (90 degrees clockwise), and its untrimmed frame.
struct AtlasRegion {
    std::string name;
    float x = 0, y = 0, width = 0, height = 0;
    bool rotated = false;
    float frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
    bool trimmed = false;
    /// Normalised texture coordinates (engine convention: v up from the bottom row) of a point
    /// (u, v) in 0..1 of the upright region, u right, v DOWN.
    Vector2 UV(float u, float v, float texWidth, float texHeight) const;
};

enum class SkDisplayType : uint8_t { Image, Mesh, Armature, BoundingBox };
enum class SkBoxType : uint8_t { Rectangle, Ellipse, Polygon };

struct SkDisplay {
    SkDisplayType type = SkDisplayType::Image;
    std::string name, path;
    SkTransform transform;
    Vector2 pivot{0.5f, 0.5f};
    const AtlasRegion* region = nullptr;  ///< images and meshes; null when the atlas lacks it
    /// Texture coordinates worked out from the region: the image's corners (top-left,
    /// top-right, bottom-right, bottom-left) or one per mesh vertex.
    std::vector<Vector2> texUV;
    // Meshes: vertices in the slot's space (setup pose), uvs 0..1 of the region, triangles.
    std::vector<float> vertices;
    std::vector<float> uvs;
    std::vector<uint16_t> triangles;
    /// Weighted meshes: per vertex the bone count n, then n pairs (bone index into the
    /// armature, weight); `boneVertices` holds each pair's vertex in that bone's space.
    bool weighted = false;
    std::vector<int> weights;          ///< n, bone, n, bone, ... (bone indices only)
    std::vector<float> weightValues;   ///< one weight per pair
    std::vector<float> boneVertices;   ///< x, y per pair
    // Bounding boxes: in the display's space.
    SkBoxType boxType = SkBoxType::Rectangle;
    float width = 0, height = 0;
    // Child armatures: the armature of the same data.
    int childArmature = -1;
};

struct SkSkinSlot {
    std::vector<SkDisplay> displays;
};

struct SkIk {
    std::string name;
    int bone = 0;     ///< the chain's end bone
    int target = 0;
    int chain = 0;    ///< 0: one bone, 1: the bone and its parent
    bool bendPositive = true;
    float weight = 1;
};

/// Easing of a frame towards the next: none (hold), linear, the format's ease number, or a
/// bezier curve given by its control points.
struct SkTween {
    enum Kind : uint8_t { None, Linear, Ease, Curve } kind = None;
    float easing = 0;
    std::vector<float> curve;  ///< control points x1, y1, x2, y2, ... between (0,0) and (1,1)
    /// The eased progress of a linear progress t in 0..1.
    float Apply(float t) const;
};

struct SkFrame {
    float position = 0;  ///< seconds from the start
    float duration = 0;  ///< seconds
    SkTween tween;
};

struct SkBoneTimeline {
    int bone = 0;
    struct TranslateKey : SkFrame { float x = 0, y = 0; };
    struct RotateKey : SkFrame { float rotate = 0, skew = 0; int clockwise = 0; };
    struct ScaleKey : SkFrame { float x = 1, y = 1; };
    std::vector<TranslateKey> translate;
    std::vector<RotateKey> rotate;  ///< `rotate` is unwrapped when read: shortest path, or the turns `clockwise` asks
    std::vector<ScaleKey> scale;
};

struct SkSlotTimeline {
    int slot = 0;
    struct DisplayKey : SkFrame { int value = 0; };
    struct ColorKey : SkFrame { SkColor value; };
    std::vector<DisplayKey> display;
    std::vector<ColorKey> color;
};

struct SkDeformTimeline {
    int slot = 0;
    int display = 0;  ///< index into the slot's displays of the default skin
    struct Key : SkFrame { std::vector<float> offsets; };  ///< one x, y per vertex (or per weight pair)
    std::vector<Key> keys;
};

struct SkEventData {
    std::string name, bone, data;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;
};

/// A moment of an animation: frame events, a sound, actions (played as "frameEvent" with the
/// action's animation name in `data`).
struct SkActionFrame {
    float position = 0;
    std::vector<SkEventData> events;
    std::vector<std::string> sounds;
};

struct SkZOrderKey : SkFrame {
    std::vector<int> order;  ///< slot index per draw position; empty: the setup order
};

struct SkAnimation {
    std::string name;
    float duration = 0;   ///< seconds
    int playTimes = 1;    ///< 0: forever
    float fadeInTime = 0; ///< seconds
    float scale = 1;      ///< time scale of the clip
    std::vector<SkBoneTimeline> bones;
    std::vector<SkSlotTimeline> slots;
    std::vector<SkDeformTimeline> deforms;
    std::vector<SkZOrderKey> zOrder;
    std::vector<SkActionFrame> actions;  ///< sorted by position
};

/// The cached pose of one frame of one animation (see ArmatureComponent's frame cache).
struct SkCachedPose {
    std::vector<Affine2D> bones;
    std::vector<int> display;
    std::vector<SkColor> color;
    std::vector<int> drawOrder;
    std::vector<std::vector<float>> meshes;  ///< deformed, skinned vertices per slot (armature space)
};

struct SkArmature {
    std::string name;
    float frameRate = 24;
    std::vector<SkBone> bones;
    std::vector<SkSlot> slots;
    std::vector<SkSkinSlot> skin;  ///< displays per slot (the default skin)
    std::map<std::string, std::vector<SkSkinSlot>> namedSkins;
    std::vector<SkIk> iks;
    std::vector<SkAnimation> animations;
    std::string defaultAnimation;  ///< from "defaultActions", or the first animation
    int FindBone(std::string_view n) const;
    int FindSlot(std::string_view n) const;
    const SkAnimation* FindAnimation(std::string_view n) const;
    int AnimationIndex(std::string_view n) const;

    /// Frame cache: per animation, per cache rate, per cache frame. Filled on demand.
    mutable std::map<std::pair<int, int>, std::vector<std::unique_ptr<SkCachedPose>>> cache;
};

/// The data an armature is built from: every armature of one "_ske.json" and its atlas.
class SkeletonData : public Asset {
    ASH_ASSET(SkeletonData)
public:
    /// Reads a "_ske.json" text, with the atlas text (may be empty: no images) and its texture
    /// (may be null). `file` names the source in error messages. Throws SkeletonError.
    static std::shared_ptr<SkeletonData> Parse(std::string_view skeJson, std::string_view texJson = {},
                                               std::shared_ptr<Texture> texture = nullptr, const std::string& file = "");

    const std::string& dataName() const { return name_; }
    const std::string& version() const { return version_; }
    float frameRate() const { return frameRate_; }
    const std::vector<SkArmature>& armatures() const { return armatures_; }
    const SkArmature* FindArmature(std::string_view name) const;
    /// The first armature's name (what a data of one armature is built by).
    const std::string& armatureName() const;
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    /// The atlas image path the "_tex.json" names.
    const std::string& imagePath() const { return imagePath_; }
    const std::vector<AtlasRegion>& regions() const { return regions_; }
    const AtlasRegion* FindRegion(std::string_view name) const;
    float atlasWidth() const { return atlasW_; }
    float atlasHeight() const { return atlasH_; }
    /// The atlas's export scale: region pixels per data pixel.
    float atlasScale() const { return atlasScale_; }
    /// Reads only the atlas part of a "_tex.json" (the packer checks it on its own).
    void ReadAtlas(std::string_view texJson, const std::string& file);

private:
    std::string name_, version_, imagePath_;
    float frameRate_ = 24;
    std::vector<SkArmature> armatures_;
    std::vector<AtlasRegion> regions_;
    std::unordered_map<std::string, size_t> regionIndex_;
    float atlasW_ = 0, atlasH_ = 0, atlasScale_ = 1;
    std::shared_ptr<Texture> texture_;
    friend class SkeletonReader;
};

/// A refused data file: the file, the path in the JSON ("armature[0].bone[3].parent") and the
/// reason, in what() as "FILE: PATH: REASON".
class SkeletonError : public std::invalid_argument {
public:
    SkeletonError(const std::string& file, const std::string& path, const std::string& reason)
        : std::invalid_argument((file.empty() ? std::string("skeleton data") : file) + ": " + (path.empty() ? "" : path + ": ") + reason),
          file_(file), path_(path), reason_(reason) {}
    const std::string& file() const { return file_; }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_, path_, reason_;
};

}  // namespace ash
