/*
 * Holds the geometry side of a mesh: derived data (bounds, smooth normals), the consistency check,
 * and the binary stored form. Encode writes a magic, a flag word, three counts and then the arrays
 * in a fixed order, and Decode reads them back in exactly that order, so a change to one needs the
 * same change in the other. Decode throws inside its own try block for each kind of bad input and
 * turns that into nullptr plus a reason. It accepts a mesh only after Validate passes, and
 * computes the bounds last.
 */
#include "engine/scene3d/mesh.h"

#include <cmath>
#include <cstring>

namespace ash {
namespace {

// Eight raw characters with no terminator, so they are written and compared by length, never as a
// C string.
constexpr char kMagic[8] = {'A', 'S', 'H', 'M', 'E', 'S', 'H', '1'};
// One bit per optional array, so they combine by OR: normals with texture coordinates give 3. A
// new bit must also join the mask, the per-vertex size and the read order in Decode.
constexpr uint32_t kNormals = 1, kUv = 2, kColors = 4, kSkin = 8;

class Writer {
public:
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    std::string out;
};

// Reads the bytes front to back without owning them, so the viewed buffer must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    // Subtracting from the size cannot wrap, because Raw checks before it advances and pos_
    // therefore never passes the end; pos_ + n could overflow for a huge n.
    bool Has(uint64_t n) const { return n <= b_.size() - pos_; }
    uint32_t U32() {
        uint32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    float F32() {
        float v = 0;
        Raw(&v, 4);
        return v;
    }
    void Raw(void* p, size_t n) {
        if (!Has(n)) throw std::invalid_argument("the mesh bytes end early");
        std::memcpy(p, b_.data() + pos_, n);
        pos_ += n;
    }
    bool AtEnd() const { return pos_ == b_.size(); }

private:
    std::string_view b_;
    size_t pos_ = 0;
};

}  // namespace

size_t Mesh::triangleCount() const {
    size_t n = 0;
    for (const auto& s : submeshes) n += s.size() / 3;
    return n;
}

// Starts again from the inverted box, so bounds shrink as well as grow, and a mesh without
// vertices ends with bounds that report empty().
void Mesh::RecalculateBounds() {
    bounds_ = Bounds{};
    for (const Vector3& v : vertices) bounds_.Encapsulate(v);
}

// Sums the face normals at each vertex over all submeshes, then normalizes, so shading is smooth
// across a submesh border where both sides share a vertex.
void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3{});
    for (const auto& s : submeshes)
        for (size_t i = 0; i + 2 < s.size(); i += 3) {
            // Runs without a prior Validate, so a triangle with an index out of range is skipped
            // instead of read.
            if (s[i] >= vertices.size() || s[i + 1] >= vertices.size() || s[i + 2] >= vertices.size()) continue;
            const Vector3 a = vertices[s[i]], b = vertices[s[i + 1]], c = vertices[s[i + 2]];
            // Clockwise front faces in a left-handed frame: (b - a) x (c - a) points out.
            const Vector3 n = Vector3::Cross(b - a, c - a);
            // The cross product is left unnormalized: its length is twice the triangle's area,
            // which gives the weighting. Right triangles with legs 1 and 1 or 2 and 2 add lengths
            // 1 and 4.
            normals[s[i]] += n, normals[s[i + 1]] += n, normals[s[i + 2]] += n;
        }
    for (Vector3& n : normals) n = n.normalized();
}

// Reports the first disagreement found; `error` may be null. A mesh with no vertices and no
// submeshes passes.
bool Mesh::Validate(std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const size_t n = vertices.size();
    if (!normals.empty() && normals.size() != n) return fail("the normals do not match the vertices");
    if (!uv.empty() && uv.size() != n) return fail("the texture coordinates do not match the vertices");
    if (!colors.empty() && colors.size() != n) return fail("the colours do not match the vertices");
    // Indices and weights come as a pair: both empty, or both one per vertex.
    if (boneIndices.size() != boneWeights.size() || (!boneIndices.empty() && boneIndices.size() != n))
        return fail("the skin weights do not match the vertices");
    for (const Vector3& v : vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return fail("a vertex position is not a finite number");
    for (const Vector2& t : uv)
        if (!std::isfinite(t.x) || !std::isfinite(t.y)) return fail("a texture coordinate is not a finite number");
    // All four slots are tested whatever their weight, so unused slots must still name an existing
    // bone, and a skinned mesh needs at least one bind pose.
    for (const auto& bi : boneIndices)
        for (uint16_t j : bi)
            if (j >= bindposes.size()) return fail("a vertex names bone " + std::to_string(j) + " of " + std::to_string(bindposes.size()));
    for (size_t s = 0; s < submeshes.size(); ++s) {
        if (submeshes[s].size() % 3) return fail("submesh " + std::to_string(s) + " is no triangle list");
        for (uint32_t i : submeshes[s])
            if (i >= n) return fail("index " + std::to_string(i) + " is past the vertex count " + std::to_string(n));
    }
    return true;
}

// Expects arrays that would pass Validate: only the vertex count is stored for the per-vertex
// arrays, so one of another length would shift everything after it for Decode. Numbers are written
// in the machine's own byte order.
std::string Mesh::Encode() const {
    Writer w;
    w.Raw(kMagic, 8);
    uint32_t flags = (normals.empty() ? 0 : kNormals) | (uv.empty() ? 0 : kUv) | (colors.empty() ? 0 : kColors) |
                     (boneIndices.empty() ? 0 : kSkin);
    w.U32(flags);
    w.U32(uint32_t(vertices.size()));
    w.U32(uint32_t(bindposes.size()));
    w.U32(uint32_t(submeshes.size()));
    for (const auto& v : vertices) w.F32(v.x), w.F32(v.y), w.F32(v.z);
    if (flags & kNormals)
        for (const auto& v : normals) w.F32(v.x), w.F32(v.y), w.F32(v.z);
    if (flags & kUv)
        for (const auto& v : uv) w.F32(v.x), w.F32(v.y);
    if (flags & kColors)
        for (const auto& c : colors) w.F32(c.r), w.F32(c.g), w.F32(c.b), w.F32(c.a);
    if (flags & kSkin) {
        // Four 16-bit indices make the 8 bytes.
        for (const auto& b : boneIndices) w.Raw(b.data(), 8);
        for (const auto& v : boneWeights) w.F32(v.x), w.F32(v.y), w.F32(v.z), w.F32(v.w);
    }
    for (const auto& m : bindposes) w.Raw(m.m, 64);
    for (const auto& s : submeshes) {
        w.U32(uint32_t(s.size()));
        w.Raw(s.data(), s.size() * 4);
    }
    // `w.out` is a member, not a local variable, so a plain return would copy the whole buffer.
    return std::move(w.out);
}

std::shared_ptr<Mesh> Mesh::Decode(std::string_view bytes, std::string* error) {
    try {
        Reader r(bytes);
        char magic[8];
        r.Raw(magic, 8);
        if (std::memcmp(magic, kMagic, 8) != 0) throw std::invalid_argument("not a mesh (bad magic)");
        // The declarators are evaluated left to right, which keeps the four reads in the order
        // Encode writes them.
        const uint32_t flags = r.U32(), n = r.U32(), bones = r.U32(), subs = r.U32();
        if (flags & ~uint32_t(kNormals | kUv | kColors | kSkin)) throw std::invalid_argument("unknown mesh flags");
        // Every count is checked against the bytes left before anything is allocated.
        uint64_t perVertex = 12 + ((flags & kNormals) ? 12 : 0) + ((flags & kUv) ? 8 : 0) + ((flags & kColors) ? 16 : 0) +
                             ((flags & kSkin) ? 24 : 0);
        // With normals and texture coordinates a vertex takes 12 + 12 + 8 = 32 bytes, so 100
        // vertices need 3200. The 64-bit products cannot overflow from 32-bit counts. Each submesh
        // counts 4 bytes here for its length word; its indices are checked when that length is
        // known.
        if (!r.Has(uint64_t(n) * perVertex + uint64_t(bones) * 64 + uint64_t(subs) * 4))
            throw std::invalid_argument("the declared counts exceed the mesh bytes");
        auto m = std::make_shared<Mesh>();
        m->vertices.resize(n);
        for (auto& v : m->vertices) v.x = r.F32(), v.y = r.F32(), v.z = r.F32();
        if (flags & kNormals) {
            m->normals.resize(n);
            for (auto& v : m->normals) v.x = r.F32(), v.y = r.F32(), v.z = r.F32();
        }
        if (flags & kUv) {
            m->uv.resize(n);
            for (auto& v : m->uv) v.x = r.F32(), v.y = r.F32();
        }
        if (flags & kColors) {
            m->colors.resize(n);
            for (auto& c : m->colors) c.r = r.F32(), c.g = r.F32(), c.b = r.F32(), c.a = r.F32();
        }
        if (flags & kSkin) {
            m->boneIndices.resize(n);
            for (auto& b : m->boneIndices) r.Raw(b.data(), 8);
            m->boneWeights.resize(n);
            for (auto& v : m->boneWeights) v.x = r.F32(), v.y = r.F32(), v.z = r.F32(), v.w = r.F32();
        }
        m->bindposes.resize(bones);
        for (auto& b : m->bindposes) r.Raw(b.m, 64);
        m->submeshes.resize(subs);
        for (auto& s : m->submeshes) {
            const uint32_t c = r.U32();
            if (!r.Has(uint64_t(c) * 4)) throw std::invalid_argument("the declared counts exceed the mesh bytes");
            s.resize(c);
            r.Raw(s.data(), size_t(c) * 4);
        }
        if (!r.AtEnd()) throw std::invalid_argument("the mesh has bytes after its end");
        std::string why;
        // Comes before the bounds so that they are built from finite positions only.
        if (!m->Validate(&why)) throw std::invalid_argument(why);
        m->RecalculateBounds();
        return m;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

}  // namespace ash
