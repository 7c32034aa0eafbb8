#pragma once
// Meshes: triangle geometry for 3D renderers and mesh colliders.
//
// A mesh holds one vertex array (positions and, optionally, normals, texture coordinates, vertex
// colours and skin weights) and one or more submeshes, each a triangle list of indices into the
// vertex array; a renderer draws submesh i with its material slot i. Coordinates are the engine's
// (left-handed, y up); front faces wind clockwise as seen from their front. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/math.h"

namespace ash {

/// An axis-aligned box by its corners.
struct Bounds {
    Vector3 min{1e30f, 1e30f, 1e30f};
    Vector3 max{-1e30f, -1e30f, -1e30f};
    bool empty() const { return min.x > max.x; }
    void Encapsulate(Vector3 p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    void Encapsulate(const Bounds& b) {
        if (b.empty()) return;
        Encapsulate(b.min);
        Encapsulate(b.max);
    }
    Vector3 center() const { return (min + max) * 0.5f; }
    Vector3 size() const { return max - min; }
};

class Mesh : public Asset {
    ASH_ASSET(Mesh)
public:
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;                   ///< empty or one per vertex
    std::vector<Vector2> uv;                        ///< empty or one per vertex
    std::vector<Color> colors;                      ///< empty or one per vertex
    std::vector<std::array<uint16_t, 4>> boneIndices;  ///< empty or one per vertex (skinned meshes)
    std::vector<Vector4> boneWeights;               ///< empty or one per vertex, summing to 1
    /// Inverse bind matrices of the bones (mesh space to bone space), one per bone.
    std::vector<Matrix4x4> bindposes;
    /// Triangle lists, one per material slot.
    std::vector<std::vector<uint32_t>> submeshes;

    size_t vertexCount() const { return vertices.size(); }
    size_t triangleCount() const;
    const Bounds& bounds() const { return bounds_; }
    void RecalculateBounds();
    /// Smooth normals from the triangles (area-weighted).
    void RecalculateNormals();
    /// Whether the arrays agree: optional arrays empty or one per vertex, every index below the
    /// vertex count, index counts multiples of 3, bone indices below the bind pose count.
    bool Validate(std::string* error) const;

    /// Changes when the geometry is replaced through MarkChanged (colliders rebuild then).
    uint64_t version() const { return version_; }
    void MarkChanged() {
        ++version_;
        RecalculateBounds();
    }

    /// The stored form (docs/formats.md, "Meshes").
    std::string Encode() const;
    /// Reads the stored form; nullptr with the reason when the bytes are short, counts exceed
    /// the bytes or the arrays do not agree.
    static std::shared_ptr<Mesh> Decode(std::string_view bytes, std::string* error);

private:
    Bounds bounds_;
    uint64_t version_ = 1;
};

}  // namespace ash
