/*
 * Loads glTF models, text or binary, into a ModelData and turns that into asset files or scene
 * objects. LoadGltfBytes lets tinygltf parse the bytes, with callbacks for file access and image
 * decoding, and Builder converts the result: textures, materials, node names, the node tree with
 * its meshes, then animations, as later steps use tables filled by earlier ones. Geometry leaves
 * glTF's right-handed frame by negating x. Broken input throws Fail, which LoadGltfBytes turns
 * into false and an empty result; skipped features are listed in ModelData::ignored.
 */
#include "engine/scene3d/gltf_model.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/assets/asset_ref.h"
#include "engine/core/template.h"
#include "engine/scene3d/mesh_renderer.h"

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE_WRITE
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <tiny_gltf.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ash {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 67,108,864 elements. The limit is checked before the output array is allocated, so a false count
// in a small file cannot ask for huge memory.
constexpr uint64_t kMaxCount = uint64_t(1) << 26;   // elements of one accessor
constexpr uint64_t kMaxFile = uint64_t(1) << 30;    // bytes of one external file

// Being a runtime_error, it is caught by the same handler in LoadGltfBytes as exceptions from the
// libraries, and its text becomes the caller's error message.
struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- file access confined to the model's folder -------------------------------------------------

struct FsContext {
    // The callbacks receive a pointer to this struct, so it has to live until the load is over.
    fs::path base;
};

// Accepts a file only if its resolved path begins with the resolved base. Resolving first takes
// out ".." and symbolic links; weakly_canonical also accepts paths that do not exist. Whole path
// components are compared, so the base /models/a does not match /models/ab. resolved is set only
// on success.
bool Inside(const fs::path& base, const std::string& file, fs::path& resolved) {
    std::error_code ec;
    const fs::path b = fs::weakly_canonical(base, ec);
    if (ec) return false;
    const fs::path p = fs::weakly_canonical(fs::path(file), ec);
    if (ec) return false;
    auto bi = b.begin(), pi = p.begin();
    for (; bi != b.end(); ++bi, ++pi)
        if (pi == p.end() || *bi != *pi) return false;
    resolved = p;
    return true;
}

bool FsExists(const std::string& file, void* user) {
    fs::path p;
    std::error_code ec;
    // The error_code overload makes a failed lookup answer false instead of throwing through
    // tinygltf.
    return Inside(static_cast<FsContext*>(user)->base, file, p) && fs::is_regular_file(p, ec);
}

// Returns the path as it is, so "~" or variable names in a model's file references are not
// expanded.
std::string FsExpand(const std::string& file, void*) { return file; }

// Reads a whole file for tinygltf. It repeats the folder check itself and does not count on
// FsExists having been asked before.
bool FsRead(std::vector<unsigned char>* out, std::string* err, const std::string& file, void* user) {
    fs::path p;
    if (!Inside(static_cast<FsContext*>(user)->base, file, p)) {
        if (err) *err += "the file " + file + " lies outside the model's folder\n";
        return false;
    }
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    // The size is checked before resize, so an oversized file is refused without allocating for
    // it.
    if (ec || size > kMaxFile) {
        if (err) *err += "the file " + file + " cannot be read\n";
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    out->resize(size_t(size));
    // A read that ends early sets the stream's fail state, so a file that shrank after its size
    // was taken is reported and not passed on half filled.
    if (!in || !in.read(reinterpret_cast<char*>(out->data()), std::streamsize(size))) {
        if (err) *err += "the file " + file + " cannot be read\n";
        return false;
    }
    return true;
}

// Refuses every write, as loading a model has nothing to store.
bool FsWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Images are decoded by the engine's own decoder; tinygltf keeps no pixels.
struct ImageContext {
    // Keyed by glTF image index, the number a texture's source field holds; ReadTextures looks
    // images up by it.
    std::map<int, std::shared_ptr<Texture>> textures;
    std::string firstError;
};

// Puts the decoded picture into the ImageContext and gives tinygltf only its size and format. On
// failure the decoder's reason goes into err together with the image's index.
bool DecodeImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* user) {
    auto* ctx = static_cast<ImageContext*>(user);
    std::string why;
    // A negative size would become an enormous size_t, so it is raised to 0 first.
    auto tex = Texture::Decode(std::string_view(reinterpret_cast<const char*>(bytes), size_t(std::max(size, 0))), &why);
    if (!tex) {
        if (err) *err += "image " + std::to_string(index) + " does not decode: " + why + "\n";
        return false;
    }
    image->width = tex->width();
    image->height = tex->height();
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    ctx->textures[index] = std::move(tex);
    return true;
}

// ---- accessors -----------------------------------------------------------------------------------

int ComponentSize(int type) {
    // 0 marks a component type that is not handled, double among them; Accessors::Read turns it
    // into an error.
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// MAT2 and MAT3 give 0 like unknown types. No caller lists 0 as allowed, so Read rejects them.
int ComponentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

// Takes the component count from ComponentCount, not tinygltf's type code, and serves error
// messages only.
const char* TypeName(int n) {
    switch (n) {
        case 1: return "SCALAR";
        case 2: return "VEC2";
        case 3: return "VEC3";
        case 4: return "VEC4";
        case 16: return "MAT4";
        default: return "?";
    }
}

// Reads typed arrays out of the model's buffers, checking indices and byte ranges before it forms
// a pointer. It keeps a reference to the model, which must outlive it.
class Accessors {
public:
    explicit Accessors(const tinygltf::Model& m) : m_(m) {}

    // Reads accessor `index` as floats (integers as they are, or normalised when the accessor
    // says so). `what` names it in errors; `comps` lists the element sizes allowed; `kinds`
    // the component types allowed.
    std::vector<float> Read(int index, const std::string& what, std::initializer_list<int> comps,
                            std::initializer_list<int> kinds, int* compsOut = nullptr, size_t* countOut = nullptr) const {
        if (index < 0 || size_t(index) >= m_.accessors.size()) throw Fail(what + ": accessor " + std::to_string(index) + " does not exist");
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        const std::string name = what + " (accessor " + std::to_string(index) + ")";
        const int n = ComponentCount(a.type), cs = ComponentSize(a.componentType);
        if (std::find(comps.begin(), comps.end(), n) == comps.end())
            throw Fail(name + ": the element type " + TypeName(n) + " is not allowed here");
        if (cs == 0 || std::find(kinds.begin(), kinds.end(), a.componentType) == kinds.end())
            throw Fail(name + ": the component type " + std::to_string(a.componentType) + " is not allowed here");
        if (a.sparse.isSparse) throw Fail(name + ": sparse accessors are not read");
        if (uint64_t(a.count) > kMaxCount) throw Fail(name + ": the declared count " + std::to_string(a.count) + " is too large");
        if (a.bufferView < 0 || size_t(a.bufferView) >= m_.bufferViews.size())
            throw Fail(name + ": it has no buffer view");
        const tinygltf::BufferView& v = m_.bufferViews[size_t(a.bufferView)];
        if (v.buffer < 0 || size_t(v.buffer) >= m_.buffers.size()) throw Fail(name + ": its buffer does not exist");
        const auto& data = m_.buffers[size_t(v.buffer)].data;
        // Bytes of one element: a VEC3 of floats takes 4 * 3 = 12.
        const uint64_t elem = uint64_t(cs) * uint64_t(n);
        // A stride of 0 means that the elements are packed with no gap between them.
        const uint64_t stride = v.byteStride ? uint64_t(v.byteStride) : elem;
        if (stride < elem) throw Fail(name + ": the stride is shorter than an element");
        if (uint64_t(v.byteOffset) + uint64_t(v.byteLength) > data.size())
            throw Fail(name + ": the buffer view reaches past its buffer");
        // The last element needs only its own bytes, not a full stride: 10 elements of 12 bytes at
        // stride 32 need 32 * 9 + 12 = 300 bytes, not 320. A count of 0 is kept out because count
        // - 1 would wrap round.
        if (a.count > 0 && uint64_t(a.byteOffset) + stride * (uint64_t(a.count) - 1) + elem > uint64_t(v.byteLength))
            throw Fail(name + ": the accessor reaches past its buffer view");
        std::vector<float> out(size_t(a.count) * size_t(n));
        const unsigned char* base = data.data() + v.byteOffset + a.byteOffset;
        for (size_t i = 0; i < size_t(a.count); ++i) {
            const unsigned char* e = base + i * stride;
            // Output is packed whatever the stride was: component k of element i lands at i * n +
            // k, the layout callers index by.
            for (int k = 0; k < n; ++k) out[i * size_t(n) + size_t(k)] = Component(e + k * cs, a.componentType, a.normalized);
        }
        if (compsOut) *compsOut = n;
        if (countOut) *countOut = size_t(a.count);
        return out;
    }

    // Returns indices that count from the primitive's own first vertex; MeshFor adds the offset
    // into the merged mesh. The call to Read also does the range checks that the raw access
    // further down depends on.
    std::vector<uint32_t> Indices(int index, size_t vertexCount) const {
        const std::vector<float> f =
            Read(index, "indices", {1},
                 {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
        // 32-bit indices above 2^24 do not survive a float; read them again exactly.
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        std::vector<uint32_t> out(f.size());
        // For example, 16777217 would come back from a float as 16777216 and pick the wrong
        // vertex.
        if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            const tinygltf::BufferView& v = m_.bufferViews[size_t(a.bufferView)];
            const size_t stride = v.byteStride ? size_t(v.byteStride) : 4;
            const unsigned char* base = m_.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
            for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], base + i * stride, 4);
        } else {
            for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(f[i]);
        }
        // Checked here once, so MeshFor can use the indices on the vertex arrays without testing
        // them again.
        for (uint32_t i : out)
            if (i >= vertexCount)
                throw Fail("indices (accessor " + std::to_string(index) + "): index " + std::to_string(i) +
                           " is past the vertex count " + std::to_string(vertexCount));
        return out;
    }

private:
    // Converts one component to float. The multi-byte types are copied with memcpy because a byte
    // offset need not be aligned for them.
    static float Component(const unsigned char* p, int type, bool normalized) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                std::memcpy(&f, p, 4);
                // NaN and infinity become 0, so they cannot spread into bounds, normals or
                // transforms.
                return std::isfinite(f) ? f : 0.0f;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0f : float(p[0]);
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const int8_t v = int8_t(p[0]);
                // Signed bytes reach one step further below zero than above: -128 / 127 is about
                // -1.008, so the result is held at -1.
                return normalized ? std::max(v / 127.0f, -1.0f) : float(v);
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return normalized ? v / 65535.0f : float(v);
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                int16_t v;
                std::memcpy(&v, p, 2);
                return normalized ? std::max(v / 32767.0f, -1.0f) : float(v);
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                return float(v);
            }
            default: return 0;
        }
    }
    const tinygltf::Model& m_;
};

// ---- the mirror from glTF's right-handed frame ---------------------------------------------------

Vector3 MirrorV(float x, float y, float z) { return {-x, y, z}; }
// Under a mirror in x, a rotation keeps the x part of its axis and reverses the y and z parts. A
// quarter turn about y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707), which turns the other
// way.
Quaternion MirrorQ(float x, float y, float z, float w) { return Quaternion{x, -y, -z, w}.normalized(); }
Matrix4x4 MirrorM(const float* colMajor) {
    Matrix4x4 m;
    // Copied element by element, so Matrix4x4 has to store its columns one after another, as glTF
    // does.
    for (int i = 0; i < 16; ++i) m.m[i] = colMajor[i];
    // S M S with S = diag(-1, 1, 1, 1): flips the sign of row 0 and column 0 (the corner twice).
    for (int c = 0; c < 4; ++c) m.at(0, c) = -m.at(0, c);
    // The second pass restores the corner and leaves the translation's x, in row 0 and column 3,
    // negated once, in agreement with MirrorV.
    for (int r = 0; r < 4; ++r) m.at(r, 0) = -m.at(r, 0);
    return m;
}

// Takes r as [row][column]. The branch follows the trace or the largest diagonal element, which
// keeps the divisor s away from 0. A half turn about y has the diagonal (-1, 1, -1) and trace -1:
// the first formula would divide by 0, while the third branch gets s = 4 and q = (0, 1, 0, 0).
Quaternion FromRotationMatrix(const float r[3][3]) {
    Quaternion q;
    const float tr = r[0][0] + r[1][1] + r[2][2];
    if (tr > 0) {
        const float s = std::sqrt(tr + 1) * 2;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25f * s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const float s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q = {0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const float s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q = {(r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const float s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s, (r[1][0] - r[0][1]) / s};
    }
    return q.normalized();
}

// Splits a matrix into translation, rotation and scale, the scale being the lengths of the three
// columns. Shear has no place in these three parts, so a sheared matrix is only approximated.
void Decompose(const Matrix4x4& m, Vector3& t, Quaternion& q, Vector3& s) {
    t = m.GetPosition();
    Vector3 cols[3];
    for (int c = 0; c < 3; ++c) cols[c] = {m.at(0, c), m.at(1, c), m.at(2, c)};
    s = {cols[0].magnitude(), cols[1].magnitude(), cols[2].magnitude()};
    // A mirrored matrix keeps its mirror in the scale.
    if (Vector3::Dot(Vector3::Cross(cols[0], cols[1]), cols[2]) < 0) s.x = -s.x;
    // Dividing by the signed scale leaves a proper rotation. For diag(-2, 3, 4) the lengths are 2,
    // 3 and 4, the determinant is negative, s becomes (-2, 3, 4) and r is the identity.
    float r[3][3];
    for (int c = 0; c < 3; ++c) {
        const float k = (c == 0 ? s.x : (c == 1 ? s.y : s.z));
        // A column of zero scale stays zero, since dividing by its length would fill the rotation
        // with NaN.
        for (int row = 0; row < 3; ++row) r[row][c] = k != 0 ? m.at(row, c) / k : 0;
    }
    q = FromRotationMatrix(r);
}

json Vec(Vector3 v) { return json::array({v.x, v.y, v.z}); }

// Slashes are replaced because node paths use "/" as their separator. An empty name becomes the
// fallback, and one starting with "#" gets the fallback in front: "#1" with "Node3" gives
// "Node3#1".
std::string SafeName(std::string n, const std::string& fallback) {
    for (char& c : n)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    if (n.empty() || n[0] == '#') n = fallback + n;
    return n;
}

// Converts one parsed model and is meant for a single Run. It holds references to the model, the
// images and the output, so all three must outlive it.
class Builder {
public:
    Builder(const tinygltf::Model& m, ImageContext& images, const std::string& name, ModelData& out)
        : m_(m), acc_(m), images_(images), name_(name), out_(out) {}

    void Run() {
        out_.name = name_;
        ReadTextures();
        ReadMaterials();
        NameNodes();
        json root{{"name", name_}, {"children", json::array()}};
        // Meshes are built as the tree is walked, so one that no node of the chosen scene uses
        // never reaches out_.meshes.
        for (int n : roots_) root["children"].push_back(Node(n));
        ReadAnimations();
        if (!out_.animations.empty()) {
            // Clips are referred to by asset name, as meshes and materials are; the first clip in
            // the file is the one played on start.
            json clips = json::array();
            for (const auto& a : out_.animations) clips.push_back({{"asset", a->GetName()}});
            root["components"] = json::array({{{"type", "ModelAnimator"},
                                               {"fields", {{"clips", clips}, {"playOnStart", out_.animations.front()->clipName}}}}});
        }
        out_.tree = std::move(root);
        Notes();
    }

private:
    void ReadTextures() {
        for (size_t i = 0; i < m_.textures.size(); ++i) {
            const auto& t = m_.textures[i];
            auto it = images_.textures.find(t.source);
            if (t.source < 0 || it == images_.textures.end()) {
                // An empty entry keeps textures_ and wraps_ in step with glTF's texture numbers,
                // which materials use to look them up. out_.textures gets only the real ones.
                textures_.push_back(nullptr);
                wraps_.push_back(0);
                out_.ignored.push_back("texture " + std::to_string(i) + ": no image the engine reads");
                continue;
            }
            // A texture is its image with its sampler's wrap mode; copies keep the pixels apart.
            auto tex = std::make_shared<Texture>(it->second->width(), it->second->height());
            tex->pixels() = it->second->pixels();
            tex->SetName(name_ + "_tex" + std::to_string(i));
            // Repeat also applies when the texture has no sampler. Only the horizontal mode is
            // read, and any mode but clamp-to-edge, mirrored repeat included, counts as repeat.
            bool repeat = true;
            if (t.sampler >= 0 && size_t(t.sampler) < m_.samplers.size())
                repeat = m_.samplers[size_t(t.sampler)].wrapS != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
            tex->wrapMode = repeat ? WrapMode::Repeat : WrapMode::Clamp;
            // 1 stands for repeat and 2 for clamp; the value goes into the material's _Wrap
            // property in ReadMaterials.
            wraps_.push_back(repeat ? 1 : 2);
            tex->filterMode = FilterMode::Point;
            textures_.push_back(tex);
            out_.textures.push_back(tex);
        }
    }

    void ReadMaterials() {
        std::set<std::string> used;
        for (size_t i = 0; i < m_.materials.size(); ++i) {
            const auto& g = m_.materials[i];
            const bool unlit = g.extensions.count("KHR_materials_unlit") != 0;
            auto mat = std::make_shared<Material>(unlit ? "Unlit/Texture" : "Standard");
            // Meshes point at materials by name in the tree, so equal names would mix them up. If
            // materials 0 and 1 are both called "Skin", the second becomes "Skin_1".
            std::string n = SafeName(g.name, name_ + "_mat" + std::to_string(i));
            while (used.count(n)) n += "_" + std::to_string(i);
            used.insert(n);
            mat->SetName(n);
            const auto& f = g.pbrMetallicRoughness.baseColorFactor;
            if (f.size() == 4) mat->SetColor("_Color", Color{float(f[0]), float(f[1]), float(f[2]), float(f[3])});
            const int ti = g.pbrMetallicRoughness.baseColorTexture.index;
            // A texture that is out of range or has no image leaves the material untextured and
            // does not fail the load.
            if (ti >= 0 && size_t(ti) < textures_.size() && textures_[size_t(ti)]) {
                mat->SetTexture("_MainTex", textures_[size_t(ti)]);
                mat->SetInt("_Wrap", wraps_[size_t(ti)]);
                if (g.pbrMetallicRoughness.baseColorTexture.texCoord != 0)
                    Note("material " + n + ": base colour texture reads texture coordinates 0, not " +
                         std::to_string(g.pbrMetallicRoughness.baseColorTexture.texCoord));
            }
            // An absent or unknown alpha mode counts as opaque, 0.
            mat->SetInt("_Mode", g.alphaMode == "MASK" ? 1 : (g.alphaMode == "BLEND" ? 2 : 0));
            mat->SetFloat("_Cutoff", float(g.alphaCutoff));
            mat->SetInt("_Cull", g.doubleSided ? 0 : 2);
            if (g.normalTexture.index >= 0) Note("normal textures");
            if (g.occlusionTexture.index >= 0) Note("occlusion textures");
            if (g.emissiveTexture.index >= 0 || (g.emissiveFactor.size() == 3 && (g.emissiveFactor[0] > 0 || g.emissiveFactor[1] > 0 || g.emissiveFactor[2] > 0)))
                Note("emission");
            if (g.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0) Note("metallic-roughness textures");
            // One entry is pushed per glTF material, so a primitive's material number indexes this
            // list directly.
            materials_.push_back(mat);
            out_.materials.push_back(mat);
        }
    }

    // Works out parents, roots, unique names and paths. It has to run before Node and
    // ReadAnimations, because bones and animation channels name their objects by path. Afterwards
    // visited_ is true for just the nodes that the chosen roots reach.
    void NameNodes() {
        const size_t n = m_.nodes.size();
        parent_.assign(n, -1);
        for (size_t i = 0; i < n; ++i)
            for (int c : m_.nodes[i].children) {
                if (c < 0 || size_t(c) >= n) throw Fail("node " + std::to_string(i) + " has a child that does not exist");
                // With one parent at most per node, a loop of nodes has no parentless member.
                // Since roots must be parentless, the walk below can never enter such a loop.
                if (parent_[size_t(c)] != -1 || size_t(c) == i) throw Fail("node " + std::to_string(c) + " has two parents");
                parent_[size_t(c)] = int(i);
            }
        // Takes the default scene if the file names one, else the first. Without a usable scene,
        // each node that has no parent becomes a root.
        const int scene = m_.defaultScene >= 0 ? m_.defaultScene : (m_.scenes.empty() ? -1 : 0);
        if (scene >= 0 && size_t(scene) < m_.scenes.size()) {
            for (int r : m_.scenes[size_t(scene)].nodes) {
                if (r < 0 || size_t(r) >= n) throw Fail("the scene names a node that does not exist");
                if (parent_[size_t(r)] != -1) throw Fail("the scene names node " + std::to_string(r) + ", which has a parent");
                roots_.push_back(r);
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                if (parent_[i] == -1) roots_.push_back(int(i));
        }
        // Sibling names are made unique so that paths name one object; paths from the root.
        names_.assign(n, "");
        paths_.assign(n, "");
        visited_.assign(n, false);
        std::function<void(const std::vector<int>&, const std::string&, int)> walk = [&](const std::vector<int>& kids,
                                                                                          const std::string& prefix, int depth) {
            // Bounds the recursion here and also in Node, which walks the same tree later with no
            // check of its own.
            if (depth > 512) throw Fail("the node tree is too deep");
            std::set<std::string> seen;
            for (int c : kids) {
                // Catches a scene that lists the same root twice, which the parent checks let
                // through.
                if (visited_[size_t(c)]) throw Fail("node " + std::to_string(c) + " is reached twice");
                visited_[size_t(c)] = true;
                std::string nm = SafeName(m_.nodes[size_t(c)].name, "Node" + std::to_string(c));
                // A second child "Arm" of "Body", being node 7, gets the path "Body/Arm_7".
                if (seen.count(nm)) nm += "_" + std::to_string(c);
                seen.insert(nm);
                names_[size_t(c)] = nm;
                paths_[size_t(c)] = prefix.empty() ? nm : prefix + "/" + nm;
                walk(m_.nodes[size_t(c)].children, paths_[size_t(c)], depth + 1);
            }
        };
        walk(roots_, "", 0);
    }

    // Builds the JSON of one node and, by recursion, of its children. The recursion ends because
    // NameNodes has already established that the nodes form a tree.
    json Node(int index) {
        const tinygltf::Node& g = m_.nodes[size_t(index)];
        Vector3 t{}, s{1, 1, 1};
        Quaternion q{};
        // A full matrix takes the place of the separate parts, which are then not looked at.
        if (g.matrix.size() == 16) {
            float f[16];
            for (int i = 0; i < 16; ++i) f[i] = float(g.matrix[size_t(i)]);
            Decompose(MirrorM(f), t, q, s);
        } else {
            if (g.translation.size() == 3) t = MirrorV(float(g.translation[0]), float(g.translation[1]), float(g.translation[2]));
            if (g.rotation.size() == 4)
                q = MirrorQ(float(g.rotation[0]), float(g.rotation[1]), float(g.rotation[2]), float(g.rotation[3]));
            // Scale is taken as it is: mirroring a diagonal matrix on both sides gives the same
            // matrix back.
            if (g.scale.size() == 3) s = {float(g.scale[0]), float(g.scale[1]), float(g.scale[2])};
        }
        json node{{"name", names_[size_t(index)]},
                  {"transform", {{"position", Vec(t)}, {"rotation", json::array({q.x, q.y, q.z, q.w})}, {"scale", Vec(s)}}}};
        json comps = json::array();
        if (g.mesh >= 0) {
            if (size_t(g.mesh) >= m_.meshes.size()) throw Fail("node " + std::to_string(index) + " names a mesh that does not exist");
            if (g.skin >= 0) {
                if (size_t(g.skin) >= m_.skins.size()) throw Fail("node " + std::to_string(index) + " names a skin that does not exist");
                // The reference stays valid while further meshes are added, since a std::map does
                // not move its elements.
                const auto& mesh = MeshFor(g.mesh, g.skin);
                json bones = json::array();
                // Bones are listed in the skin's joint order, the same order that the vertices'
                // joint numbers and the bind poses follow.
                for (int j : m_.skins[size_t(g.skin)].joints) {
                    // A joint that the walk did not reach has no path and no object in the tree,
                    // so the renderer could not be tied to it.
                    if (j < 0 || size_t(j) >= m_.nodes.size() || !visited_[size_t(j)])
                        throw Fail("skin " + std::to_string(g.skin) + " has a joint outside the scene");
                    bones.push_back({{"path", paths_[size_t(j)]}});
                }
                comps.push_back({{"type", "SkinnedMeshRenderer"},
                                 {"fields", {{"mesh", {{"asset", mesh.mesh->GetName()}}}, {"materials", mesh.materials}, {"bones", bones}}}});
            } else {
                const auto& mesh = MeshFor(g.mesh, -1);
                comps.push_back({{"type", "MeshFilter"}, {"fields", {{"mesh", {{"asset", mesh.mesh->GetName()}}}}}});
                comps.push_back({{"type", "MeshRenderer"}, {"fields", {{"materials", mesh.materials}}}});
            }
        }
        if (g.camera >= 0) Note("cameras");
        if (!g.weights.empty()) Note("morph targets");
        if (!comps.empty()) node["components"] = comps;
        if (!g.children.empty()) {
            json kids = json::array();
            for (int c : g.children) kids.push_back(Node(c));
            node["children"] = kids;
        }
        return node;
    }

    // A finished mesh with its material references, one for each submesh and in the same order.
    struct BuiltMesh {
        std::shared_ptr<Mesh> mesh;
        json materials;
    };

    // Merges a glTF mesh's primitives into one Mesh with a submesh for each. The result is cached
    // by mesh and skin together, because joint checks and bind poses depend on the skin: one mesh
    // under two skins is built twice, under two names.
    const BuiltMesh& MeshFor(int meshIndex, int skin) {
        auto key = std::make_pair(meshIndex, skin);
        if (auto it = built_.find(key); it != built_.end()) return it->second;
        const tinygltf::Mesh& g = m_.meshes[size_t(meshIndex)];
        const std::string what = "mesh " + std::to_string(meshIndex);
        auto mesh = std::make_shared<Mesh>();
        mesh->SetName(name_ + "_mesh" + std::to_string(meshIndex) + (skin >= 0 ? "_skin" + std::to_string(skin) : ""));
        json mats = json::array();
        // The primitives share one set of vertex arrays. If one of them has an attribute, the
        // others must add default values for it, or the array would fall out of step with
        // vertices.
        bool anyNormals = false, anyUv = false, anyColors = false, anySkin = false;
        for (const auto& p : g.primitives) {
            anyNormals |= p.attributes.count("NORMAL") != 0;
            anyUv |= p.attributes.count("TEXCOORD_0") != 0;
            anyColors |= p.attributes.count("COLOR_0") != 0;
            anySkin |= p.attributes.count("JOINTS_0") != 0 && p.attributes.count("WEIGHTS_0") != 0;
        }
        // Joints and weights mean nothing on a node without a skin and are dropped.
        if (skin < 0) anySkin = false;
        bool normalsMissing = false;
        for (size_t pi = 0; pi < g.primitives.size(); ++pi) {
            const auto& p = g.primitives[pi];
            const std::string pw = what + " primitive " + std::to_string(pi);
            // A mode of -1 means that none was given, which glTF defines as triangles. A skipped
            // primitive adds no vertices, submesh or material, so those lists stay aligned.
            if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) {
                Note("primitives that are not triangle lists");
                continue;
            }
            auto pos = p.attributes.find("POSITION");
            if (pos == p.attributes.end()) throw Fail(pw + ": it has no POSITION");
            size_t count = 0;
            const auto P = acc_.Read(pos->second, pw + " POSITION", {3}, {TINYGLTF_COMPONENT_TYPE_FLOAT}, nullptr, &count);
            // Where this primitive's vertices begin in the merged arrays; its indices are shifted
            // by this below.
            const size_t first = mesh->vertices.size();
            if (first + count > (size_t(1) << 26)) throw Fail(pw + ": the mesh has too many vertices");
            for (size_t i = 0; i < count; ++i) mesh->vertices.push_back(MirrorV(P[i * 3], P[i * 3 + 1], P[i * 3 + 2]));
            // Reads an optional attribute: an empty result means it is absent. One that is present
            // must have as many elements as there are positions, which makes the indexing by
            // vertex below valid.
            auto attr = [&](const char* key, std::initializer_list<int> comps, std::initializer_list<int> kinds, int* n) {
                auto it = p.attributes.find(key);
                if (it == p.attributes.end()) return std::vector<float>{};
                size_t c = 0;
                auto v = acc_.Read(it->second, pw + " " + key, comps, kinds, n, &c);
                if (c != count) throw Fail(pw + ": " + key + " has " + std::to_string(c) + " elements for " + std::to_string(count) + " vertices");
                return v;
            };
            int nc = 0;
            const auto N = attr("NORMAL", {3}, {TINYGLTF_COMPONENT_TYPE_FLOAT}, &nc);
            const auto T = attr("TEXCOORD_0", {2},
                                {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, &nc);
            // Set by the read to 3 or 4 components per colour; with 3, alpha is filled in as 1.
            int cc = 4;
            const auto C = attr("COLOR_0", {3, 4},
                                {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, &cc);
            if (anyNormals) {
                // The zero vectors stored for this primitive mark the gaps that are filled once
                // the triangles of all primitives are known.
                if (N.empty()) normalsMissing = true;
                for (size_t i = 0; i < count; ++i)
                    mesh->normals.push_back(N.empty() ? Vector3{} : MirrorV(N[i * 3], N[i * 3 + 1], N[i * 3 + 2]).normalized());
            }
            // glTF counts v from the top of the image, so it is turned over: 0.25 becomes 0.75.
            if (anyUv)
                for (size_t i = 0; i < count; ++i) mesh->uv.push_back(T.empty() ? Vector2{} : Vector2{T[i * 2], 1 - T[i * 2 + 1]});
            if (anyColors)
                for (size_t i = 0; i < count; ++i) {
                    if (C.empty()) mesh->colors.push_back(Color::white());
                    else mesh->colors.push_back({C[i * size_t(cc)], C[i * size_t(cc) + 1], C[i * size_t(cc) + 2], cc == 4 ? C[i * 4 + 3] : 1.0f});
                }
            if (anySkin) {
                int jc = 0, wc = 0;
                const auto J = attr("JOINTS_0", {4}, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, &jc);
                const auto W = attr("WEIGHTS_0", {4},
                                    {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, &wc);
                if (p.attributes.count("JOINTS_1")) Note("more than four joints per vertex");
                const size_t joints = m_.skins[size_t(skin)].joints.size();
                for (size_t i = 0; i < count; ++i) {
                    std::array<uint16_t, 4> j{0, 0, 0, 0};
                    Vector4 w{};
                    // A primitive without joint data in a skinned mesh gets joint 0 in its four
                    // slots, so that the arrays still match vertices.
                    if (!J.empty() && !W.empty()) {
                        for (int k = 0; k < 4; ++k) {
                            const float jv = J[i * 4 + size_t(k)];
                            const float wv = W[i * 4 + size_t(k)];
                            // An impossible joint number matters only if its weight counts. In a
                            // slot without weight it is replaced by 0, so that no index past the
                            // bone list is stored.
                            if (wv > 0 && jv >= float(joints))
                                throw Fail(pw + ": a vertex names joint " + std::to_string(int(jv)) + " of " + std::to_string(joints));
                            j[size_t(k)] = jv < float(joints) ? uint16_t(jv) : 0;
                        }
                        w = {W[i * 4], W[i * 4 + 1], W[i * 4 + 2], W[i * 4 + 3]};
                    }
                    mesh->boneIndices.push_back(j);
                    mesh->boneWeights.push_back(w);
                }
            }
            std::vector<uint32_t> idx;
            if (p.indices >= 0) {
                idx = acc_.Indices(p.indices, count);
            } else {
                // Without indices the vertices are taken in order, three to a triangle.
                idx.resize(count);
                for (size_t i = 0; i < count; ++i) idx[i] = uint32_t(i);
            }
            if (idx.size() % 3) throw Fail(pw + ": the index count " + std::to_string(idx.size()) + " is no multiple of 3");
            // Mirroring turns the winding round; swap two corners back.
            std::vector<uint32_t> sub(idx.size());
            for (size_t i = 0; i + 2 < idx.size(); i += 3) {
                // With first = 100, the corners 0, 1, 2 are stored as 100, 102, 101.
                sub[i] = uint32_t(first) + idx[i];
                sub[i + 1] = uint32_t(first) + idx[i + 2];
                sub[i + 2] = uint32_t(first) + idx[i + 1];
            }
            mesh->submeshes.push_back(std::move(sub));
            if (!p.targets.empty()) Note("morph targets");
            // A missing or out-of-range material falls back to the shared default, so the material
            // list never comes up short against the submeshes.
            if (p.material >= 0 && size_t(p.material) < materials_.size()) {
                mats.push_back({{"asset", materials_[size_t(p.material)]->GetName()}});
            } else {
                mats.push_back({{"asset", DefaultMaterial()->GetName()}});
            }
        }
        if (normalsMissing || !anyNormals) {
            // Normals for the primitives without them come from their triangles.
            Mesh tmp;
            // The calculation runs on a scratch mesh so that it cannot overwrite normals that came
            // from the file. It sees the mirrored vertices and the corrected winding, so its
            // results fit the final mesh.
            tmp.vertices = mesh->vertices;
            tmp.submeshes = mesh->submeshes;
            tmp.RecalculateNormals();
            if (mesh->normals.empty()) mesh->normals = tmp.normals;
            else
                for (size_t i = 0; i < mesh->normals.size(); ++i)
                    if (mesh->normals[i] == Vector3{}) mesh->normals[i] = tmp.normals[i];
        }
        if (anySkin) {
            const auto& sk = m_.skins[size_t(skin)];
            if (sk.inverseBindMatrices >= 0) {
                size_t c = 0;
                const auto M = acc_.Read(sk.inverseBindMatrices, "skin " + std::to_string(skin) + " inverse bind matrices", {16},
                                         {TINYGLTF_COMPONENT_TYPE_FLOAT}, nullptr, &c);
                // Extra matrices are allowed and ignored; too few would leave joints without a
                // bind pose.
                if (c < sk.joints.size()) throw Fail("skin " + std::to_string(skin) + ": fewer inverse bind matrices than joints");
                // Mirrored like the nodes and vertices, otherwise a mesh in its bind pose would
                // not come out undeformed.
                for (size_t i = 0; i < sk.joints.size(); ++i) mesh->bindposes.push_back(MirrorM(&M[i * 16]));
            } else {
                // glTF defines absent inverse bind matrices as identities.
                mesh->bindposes.assign(sk.joints.size(), Matrix4x4::identity());
            }
        }
        std::string why;
        // Checks the arrays as a whole before anything uses them; a failure ends the load of the
        // entire model.
        if (!mesh->Validate(&why)) throw Fail(what + ": " + why);
        mesh->RecalculateBounds();
        out_.meshes.push_back(mesh);
        // Returns the element inside the map, not a temporary, so callers may hold the reference.
        return built_[key] = BuiltMesh{mesh, mats};
    }

    // Made on first need, so a model whose primitives have valid materials gets no extra one in
    // its output.
    std::shared_ptr<Material> DefaultMaterial() {
        if (!defaultMaterial_) {
            defaultMaterial_ = std::make_shared<Material>("Standard");
            defaultMaterial_->SetName(name_ + "_default");
            defaultMaterial_->SetColor("_Color", Color::white());
            out_.materials.push_back(defaultMaterial_);
        }
        return defaultMaterial_;
    }

    // Turns each glTF animation into a clip whose channels name their targets by path. Clip names
    // are made distinct within the model, and the asset name has the model's name in front.
    void ReadAnimations() {
        std::set<std::string> used;
        for (size_t ai = 0; ai < m_.animations.size(); ++ai) {
            const auto& g = m_.animations[ai];
            auto anim = std::make_shared<ModelAnimation>();
            std::string n = SafeName(g.name, "Animation" + std::to_string(ai));
            while (used.count(n)) n += "_" + std::to_string(ai);
            used.insert(n);
            anim->clipName = n;
            anim->SetName(name_ + "_" + n);
            const std::string what = "animation " + n;
            for (const auto& ch : g.channels) {
                if (ch.target_path == "weights") {
                    Note("morph target animations");
                    continue;
                }
                if (ch.sampler < 0 || size_t(ch.sampler) >= g.samplers.size()) throw Fail(what + ": a channel names a sampler that does not exist");
                if (ch.target_node < 0 || size_t(ch.target_node) >= m_.nodes.size()) throw Fail(what + ": a channel names a node that does not exist");
                if (!visited_[size_t(ch.target_node)]) continue;  // outside the scene drawn
                const auto& s = g.samplers[size_t(ch.sampler)];
                ModelAnimation::Channel c;
                c.path = paths_[size_t(ch.target_node)];
                const bool rot = ch.target_path == "rotation";
                if (ch.target_path == "translation") c.property = ModelAnimation::Property::Translation;
                else if (rot) c.property = ModelAnimation::Property::Rotation;
                else if (ch.target_path == "scale") c.property = ModelAnimation::Property::Scale;
                else throw Fail(what + ": unknown target path \"" + ch.target_path + "\"");
                // Other modes, cubic splines among them, are treated as linear.
                c.step = s.interpolation == "STEP";
                const bool cubic = s.interpolation == "CUBICSPLINE";
                if (cubic) Note("cubic-spline animation tangents (keys are played linearly)");
                size_t keys = 0, vals = 0;
                c.times = acc_.Read(s.input, what + " times", {1}, {TINYGLTF_COMPONENT_TYPE_FLOAT}, nullptr, &keys);
                const int w = rot ? 4 : 3;
                const auto V = acc_.Read(s.output, what + " values", {w},
                                         rot ? std::initializer_list<int>{TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                                                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                                                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}
                                             : std::initializer_list<int>{TINYGLTF_COMPONENT_TYPE_FLOAT},
                                         nullptr, &vals);
                // A cubic spline stores an in-tangent, a value and an out-tangent for each key, so
                // 10 keys need 30 elements.
                if (vals != keys * (cubic ? 3 : 1)) throw Fail(what + ": the values do not match the key times");
                // Equal neighbouring times are allowed, as for a jump; only a step back is an
                // error.
                for (size_t i = 1; i < keys; ++i)
                    if (!(c.times[i] >= c.times[i - 1])) throw Fail(what + ": the key times go backwards");
                for (size_t k = 0; k < keys; ++k) {
                    // Skips the in-tangent in the cubic case: key 2 of a rotation starts at (2 * 3
                    // + 1) * 4 = 28, against 2 * 4 = 8 otherwise.
                    const float* v = &V[(cubic ? k * 3 + 1 : k) * size_t(w)];
                    // Keys go through the same mirror as the nodes' rest transforms, and scale
                    // again passes unchanged. Otherwise an object would jump as soon as its clip
                    // starts.
                    if (rot) {
                        const Quaternion q = MirrorQ(v[0], v[1], v[2], v[3]);
                        c.values.insert(c.values.end(), {q.x, q.y, q.z, q.w});
                    } else if (c.property == ModelAnimation::Property::Translation) {
                        const Vector3 p = MirrorV(v[0], v[1], v[2]);
                        c.values.insert(c.values.end(), {p.x, p.y, p.z});
                    } else {
                        c.values.insert(c.values.end(), {v[0], v[1], v[2]});
                    }
                }
                // The last key is the latest because the times were checked to be in order, so
                // length ends up as the longest channel's end.
                if (!c.times.empty()) anim->length = std::max(anim->length, c.times.back());
                anim->channels.push_back(std::move(c));
            }
            out_.animations.push_back(anim);
        }
    }

    // Reports a feature once, however many nodes or primitives use it.
    void Note(const std::string& what) {
        if (notes_.insert(what).second) out_.ignored.push_back(what);
    }
    void Notes() {
        if (!m_.cameras.empty()) Note("cameras");
        for (const auto& e : m_.extensionsUsed)
            if (e != "KHR_materials_unlit") Note("the extension " + e);
    }

    const tinygltf::Model& m_;
    Accessors acc_;
    ImageContext& images_;
    std::string name_;
    ModelData& out_;
    // Indexed by glTF texture number, with null where no image could be used.
    std::vector<std::shared_ptr<Texture>> textures_;
    std::vector<int> wraps_;
    std::vector<std::shared_ptr<Material>> materials_;
    std::shared_ptr<Material> defaultMaterial_;
    // parent_ holds -1 for a node without a parent; roots_ keeps the order in which the tree's top
    // level is written.
    std::vector<int> parent_, roots_;
    std::vector<std::string> names_, paths_;
    std::vector<bool> visited_;
    std::map<std::pair<int, int>, BuiltMesh> built_;
    std::set<std::string> notes_;
};

}  // namespace

// out is emptied at the start and again on failure, so a caller never sees a half-built model.
// error is written only on failure and may be null.
bool LoadGltfBytes(std::string_view bytes, bool binary, const std::string& baseDir, const std::string& modelName,
                   ModelData& out, std::string* error) {
    out = ModelData{};
    try {
        tinygltf::TinyGLTF loader;
        // With no folder given, the current directory becomes the one that external files must lie
        // in.
        FsContext fsCtx{baseDir.empty() ? fs::path(".") : fs::path(baseDir)};
        loader.SetFsCallbacks({&FsExists, &FsExpand, &FsRead, &FsWrite, &fsCtx});
        ImageContext images;
        // The loader keeps a plain pointer to images, which must live through the load; Builder
        // then takes the decoded textures from it.
        loader.SetImageLoader(&DecodeImage, &images);
        tinygltf::Model model;
        std::string err, warn;
        const bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                             unsigned(bytes.size()), fsCtx.base.string())
                               : loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), unsigned(bytes.size()), fsCtx.base.string());
        if (!ok) {
            while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
            throw Fail(err.empty() ? "not a glTF model" : err);
        }
        // Errors in the model's structure surface here as exceptions, after a parse that went
        // well.
        Builder(model, images, modelName, out).Run();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        out = ModelData{};
        return false;
    }
}

bool LoadGltf(const std::string& path, const std::string& modelName, ModelData& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string bytes = std::move(ss).str();
    // The first four bytes decide between binary and text, not the file's extension. Shorter files
    // go to the text parser, which reports them as broken.
    const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
    // The model's own folder becomes the base for the buffers and images it refers to.
    return LoadGltfBytes(bytes, binary, fs::path(path).parent_path().string(), modelName, out, error);
}

// Encodes the model as a list of named files. The names are those the tree and the materials refer
// to, so renaming one here would break the links between them.
std::vector<ModelAssetBytes> ModelAssetFiles(const ModelData& model) {
    std::vector<ModelAssetBytes> out;
    for (const auto& m : model.meshes) out.push_back({m->GetName(), "Mesh", ".mesh", m->Encode()});
    for (const auto& t : model.textures) out.push_back({t->GetName(), "Texture", ".png", t->EncodePng()});
    for (const auto& m : model.materials) {
        json props = json::object();
        // Each value is stored under a key naming its type, so a reader can tell an int from a
        // float or a colour from a vector. A null texture is left out.
        for (const auto& [key, v] : m->properties()) {
            if (auto* f = std::get_if<float>(&v)) props[key] = {{"float", *f}};
            else if (auto* i = std::get_if<int32_t>(&v)) props[key] = {{"int", *i}};
            else if (auto* c = std::get_if<Color>(&v)) props[key] = {{"color", {c->r, c->g, c->b, c->a}}};
            else if (auto* x = std::get_if<Vector4>(&v)) props[key] = {{"vector", {x->x, x->y, x->z, x->w}}};
            else if (auto* t = std::get_if<std::shared_ptr<Texture>>(&v); t && *t) props[key] = {{"texture", (*t)->GetName()}};
        }
        out.push_back({m->GetName(), "Material", ".material.json", json{{"shader", m->shaderName()}, {"properties", props}}.dump(1)});
    }
    for (const auto& a : model.animations) out.push_back({a->GetName(), "ModelAnimation", ".anim.json", a->Encode()});
    out.push_back({model.name, "Template", ".template.json", model.tree.dump(1)});
    return out;
}

// Creates the model's objects under parent straight from memory, with no files written first.
SceneObject* InstantiateModel(const ModelData& model, SceneObject* parent) {
    // A static initialiser runs once, so the component types are registered on the first call
    // only, ahead of the lookups by type name further down.
    static const bool registered = (RegisterScene3DComponents(), true);
    (void)registered;
    // Lets the asset names in the tree resolve to this model's own objects. It must be in place
    // before InstantiateFromJson runs, and it refers to model without copying it.
    AssetRefScope scope([&model](std::string_view bundle, std::string_view name, std::string_view type) -> std::shared_ptr<Asset> {
        // A reference that names a bundle does not mean this model, so it is not answered here.
        if (!bundle.empty()) return nullptr;
        auto find = [&](const auto& list) -> std::shared_ptr<Asset> {
            for (const auto& a : list)
                if (a && a->GetName() == name) return a;
            return nullptr;
        };
        // The type picks the list to search, so a mesh and a material may share a name without
        // being confused.
        if (type == Mesh::kTypeName) return find(model.meshes);
        if (type == Material::kTypeName) return find(model.materials);
        if (type == Texture::kTypeName) return find(model.textures);
        if (type == ModelAnimation::kTypeName) return find(model.animations);
        return nullptr;
    });
    return InstantiateFromJson(model.tree, parent);
}

}  // namespace ash
