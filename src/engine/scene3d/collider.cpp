/*
 * Casts world-space rays against the enabled colliders. Collider::Raycast moves the ray into the
 * object's local space, lets the shape's LocalRaycast find the hit and turns the result back into
 * world terms; boxes and spheres are solved directly, meshes through a TriangleBvh. Enabled
 * colliders sit in one static list, each remembering its slot, and Physics walks that list and
 * sorts the hits. Mesh hierarchies are shared through a static cache of weak pointers keyed by
 * mesh and version.
 */
#include "engine/scene3d/collider.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/scene3d/mesh_renderer.h"

namespace ash {
namespace {

std::vector<Collider*>& Registry() {
    static std::vector<Collider*> r;
    return r;
}

// Slab test of a ray against a box; entry parameter in tEnter.
inline bool RayBox(Vector3 o, Vector3 inv, Vector3 mn, Vector3 mx, float tMax, float& tEnter) {
    // Starting at 0 makes a ray that begins inside the box enter at 0 and rejects boxes behind it.
    // On one axis, origin -5, direction 2 and a box from -1 to 1 give the interval 2 to 3.
    float t0 = 0, t1 = tMax;
    const float os[3] = {o.x, o.y, o.z}, is[3] = {inv.x, inv.y, inv.z};
    const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
    for (int a = 0; a < 3; ++a) {
        float ta = (lo[a] - os[a]) * is[a], tb = (hi[a] - os[a]) * is[a];
        if (ta > tb) std::swap(ta, tb);
        // NaN (a zero direction exactly on a slab face) falls through these comparisons.
        t0 = ta > t0 ? ta : t0;
        t1 = tb < t1 ? tb : t1;
        if (t0 > t1) return false;
    }
    tEnter = t0;
    return true;
}

Vector3 Inverse(Vector3 d) {
    // A zero component gets a huge finite value instead of infinity, so an origin on a slab face
    // gives 0 * 1e30 = 0. An origin outside that slab gets both bounds far off on the same side
    // and misses.
    auto inv = [](float v) { return v != 0 ? 1.0f / v : (std::signbit(v) ? -1e30f : 1e30f); };
    return {inv(d.x), inv(d.y), inv(d.z)};
}

// BVHs are shared between colliders of the same mesh; dropped with the last collider.
std::map<std::pair<const Mesh*, uint64_t>, std::weak_ptr<const TriangleBvh>>& BvhCache() {
    // The version is part of the key, so a changed mesh gets a new tree while colliders still
    // holding the old one keep it alive.
    static std::map<std::pair<const Mesh*, uint64_t>, std::weak_ptr<const TriangleBvh>> c;
    return c;
}

}  // namespace

// Writes hit only when it returns true.
bool Collider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    const Vector3 dir = ray.direction.normalized();
    // The negated comparison turns away a NaN distance along with zero and negative ones.
    if (dir == Vector3{} || !(maxDistance > 0)) return false;
    const Matrix4x4& toWorld = transform()->localToWorldMatrix();
    const Matrix4x4 toLocal = toWorld.inverse();
    const Vector3 o = toLocal.MultiplyPoint3x4(ray.origin);
    // One local step along d is one world unit along the ray, so t is the world distance.
    const Vector3 d = toLocal.MultiplyVector(dir);
    float t = 0;
    Vector3 n;
    int tri = -1;
    if (!LocalRaycast(o, d, maxDistance, t, n, tri)) return false;
    hit.collider = const_cast<Collider*>(this);
    hit.distance = t;
    hit.point = ray.origin + dir * t;
    // Normals go to world space by the inverse transpose.
    const Vector3 wn{toLocal.at(0, 0) * n.x + toLocal.at(1, 0) * n.y + toLocal.at(2, 0) * n.z,
                     toLocal.at(0, 1) * n.x + toLocal.at(1, 1) * n.y + toLocal.at(2, 1) * n.z,
                     toLocal.at(0, 2) * n.x + toLocal.at(1, 2) * n.y + toLocal.at(2, 2) * n.z};
    // Scale changes the length as well as the direction: on an object scaled by 2 along x, the
    // local normal (1, 0, 0) arrives here as (0.5, 0, 0).
    hit.normal = wn.normalized();
    hit.triangleIndex = tri;
    return true;
}

const std::vector<Collider*>& Collider::Active() { return Registry(); }

void Collider::OnEnable() {
    // The slot is remembered so that OnDisable can remove the collider without a search.
    index_ = static_cast<int>(Registry().size());
    Registry().push_back(this);
}

void Collider::OnDisable() {
    auto& r = Registry();
    // Makes a disable without a matching enable, or a second one, do nothing.
    if (index_ < 0 || index_ >= static_cast<int>(r.size()) || r[size_t(index_)] != this) return;
    // The last collider fills the gap and learns its new slot. When this collider is itself the
    // last, the steps still work because index_ is reset at the end. The list's order therefore
    // changes on removal.
    r[size_t(index_)] = r.back();
    r[size_t(index_)]->index_ = index_;
    r.pop_back();
    index_ = -1;
}

bool BoxCollider::LocalRaycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& n, int& tri) const {
    // Taking the absolute half size below keeps mn under mx when a size is negative.
    const Vector3 h = size * 0.5f;
    const Vector3 mn = center - Vector3{std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)};
    const Vector3 mx = center + Vector3{std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)};
    float te = 0;
    if (!RayBox(o, Inverse(d), mn, mx, tMax, te)) return false;
    t = te;
    tri = -1;
    // The face hit: the axis on which the entry point lies on the box's surface.
    const Vector3 p = o + d * t - center;
    // Dividing by the half size makes the surface lie at 1 on the axis that was hit. With half
    // size (2, 1, 1) and p = (2, 0.5, 0) the ratios are 1, 0.5 and 0, so the normal is +x. A ray
    // starting inside reports the face chosen the same way from its origin.
    const float ax = std::fabs(p.x) / std::max(1e-12f, std::fabs(h.x)), ay = std::fabs(p.y) / std::max(1e-12f, std::fabs(h.y)),
                az = std::fabs(p.z) / std::max(1e-12f, std::fabs(h.z));
    if (ax >= ay && ax >= az) n = {p.x < 0 ? -1.0f : 1.0f, 0, 0};
    else if (ay >= az) n = {0, p.y < 0 ? -1.0f : 1.0f, 0};
    else n = {0, 0, p.z < 0 ? -1.0f : 1.0f};
    return true;
}

bool SphereCollider::LocalRaycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& n, int& tri) const {
    const Vector3 oc = o - center;
    // The quadratic for |oc + t d| = radius, with b as half the linear term. The direction is not
    // unit length under scale, so a must stay in. For oc = (-5, 0, 0), d = (1, 0, 0) and radius 1:
    // a = 1, b = -5, c = 24, disc = 1 and the near root is 4.
    const float a = Vector3::Dot(d, d), b = Vector3::Dot(oc, d), c = Vector3::Dot(oc, oc) - radius * radius;
    if (a <= 0) return false;
    const float disc = b * b - a * c;
    if (disc < 0) return false;
    const float s = std::sqrt(disc);
    float hitT = (-b - s) / a;
    if (hitT < 0) hitT = c <= 0 ? 0 : (-b + s) / a;  // a start inside the sphere hits at once
    // A negative near root with the start outside means that the sphere is behind: both roots then
    // share a sign, and the far one is rejected here.
    if (hitT < 0 || hitT > tMax) return false;
    t = hitT;
    tri = -1;
    n = (o + d * t - center).normalized();
    return true;
}

TriangleBvh::TriangleBvh(const Mesh& mesh) {
    std::vector<Vector3> centres;
    int index = 0;
    for (const auto& sub : mesh.submeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3, ++index) {
            // A triangle with a bad index is left out, yet index still advances, so the reported
            // numbers keep matching the mesh's flat list as long as submeshes hold whole
            // triangles.
            if (sub[i] >= mesh.vertices.size() || sub[i + 1] >= mesh.vertices.size() || sub[i + 2] >= mesh.vertices.size())
                continue;
            const Vector3 a = mesh.vertices[sub[i]], b = mesh.vertices[sub[i + 1]], c = mesh.vertices[sub[i + 2]];
            tris_.push_back({a, b - a, c - a, index});
            centres.push_back((a + b + c) / 3.0f);
        }
    nodes_.reserve(tris_.size() / 2 + 1);
    if (!tris_.empty()) Build(0, uint32_t(tris_.size()), centres);
}

// Adds the node for a range of tris_ and then its subtrees, left first. The left child thus always
// sits at self + 1 and only the right child's index is stored. tris_ and centres are reordered
// together, since entry i of one describes entry i of the other.
uint32_t TriangleBvh::Build(uint32_t first, uint32_t count, std::vector<Vector3>& centres) {
    const uint32_t self = uint32_t(nodes_.size());
    nodes_.push_back({});
    Bounds b, cb;
    for (uint32_t i = first; i < first + count; ++i) {
        const Tri& t = tris_[i];
        b.Encapsulate(t.a);
        b.Encapsulate(t.a + t.e1);
        b.Encapsulate(t.a + t.e2);
        cb.Encapsulate(centres[i]);
    }
    // Nodes are reached by index, as a reference would dangle once the recursion grows the vector.
    nodes_[self].min = b.min;
    nodes_[self].max = b.max;
    constexpr uint32_t kLeaf = 4;
    const Vector3 ext = cb.size();
    // Triangles whose centres all coincide cannot be told apart by position, so they form one leaf
    // of whatever size.
    if (count <= kLeaf || (ext.x <= 0 && ext.y <= 0 && ext.z <= 0)) {
        nodes_[self].first = first;
        nodes_[self].count = count;
        return self;
    }
    // Split at the middle of the widest axis of the centres (median when that leaves a side empty).
    const int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
    auto key = [axis](const Vector3& v) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
    const float mid = key(cb.center());
    uint32_t lo = first, hi = first + count;
    // Partitions in place, with lo to hi still unsorted. Keys 1, 9, 3, 8, 2 have the middle 5 and
    // end as 1, 2, 3, 8, 9 with leftCount 3.
    while (lo < hi) {
        if (key(centres[lo]) < mid) {
            ++lo;
        } else {
            --hi;
            std::swap(tris_[lo], tris_[hi]);
            std::swap(centres[lo], centres[hi]);
        }
    }
    uint32_t leftCount = lo - first;
    // Rounding can put the middle on the smallest key and leave the left side empty. Halving by
    // rank gives both children something, so the recursion ends.
    if (leftCount == 0 || leftCount == count) {
        leftCount = count / 2;
        std::vector<uint32_t> order(count);
        std::iota(order.begin(), order.end(), first);
        std::nth_element(order.begin(), order.begin() + leftCount, order.end(),
                         [&](uint32_t x, uint32_t y) { return key(centres[x]) < key(centres[y]); });
        std::vector<Tri> t2;
        std::vector<Vector3> c2;
        for (uint32_t i : order) t2.push_back(tris_[i]), c2.push_back(centres[i]);
        std::copy(t2.begin(), t2.end(), tris_.begin() + first);
        std::copy(c2.begin(), c2.end(), centres.begin() + first);
    }
    Build(first, leftCount, centres);
    const uint32_t right = Build(first + leftCount, count - leftCount, centres);
    nodes_[self].first = right;
    nodes_[self].count = 0;
    return self;
}

bool TriangleBvh::Raycast(Vector3 o, Vector3 d, float tMax, float& tOut, Vector3& normal, int& triOut) const {
    if (nodes_.empty()) return false;
    const Vector3 inv = Inverse(d);
    // best shrinks with each nearer hit, and box tests against it then skip subtrees that lie
    // farther away.
    float best = tMax;
    const Tri* hit = nullptr;
    uint32_t stack[64];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const Node& node = nodes_[stack[--sp]];
        float te;
        // A box is tested again when popped, because best may have shrunk since it was pushed.
        if (!RayBox(o, inv, node.min, node.max, best, te)) continue;
        if (node.count > 0) {
            for (uint32_t i = node.first; i < node.first + node.count; ++i) {
                // Moller-Trumbore, both faces.
                const Tri& tr = tris_[i];
                const Vector3 p = Vector3::Cross(d, tr.e2);
                const float det = Vector3::Dot(tr.e1, p);
                // The ray runs parallel to the triangle's plane, or the triangle has no area;
                // dividing by det would give useless values.
                if (std::fabs(det) < 1e-12f) continue;
                const float invDet = 1.0f / det;
                const Vector3 s = o - tr.a;
                const float u = Vector3::Dot(s, p) * invDet;
                if (u < 0 || u > 1) continue;
                const Vector3 q = Vector3::Cross(s, tr.e1);
                const float v = Vector3::Dot(d, q) * invDet;
                if (v < 0 || u + v > 1) continue;
                const float t = Vector3::Dot(tr.e2, q) * invDet;
                if (t >= 0 && t <= best) best = t, hit = &tr;
            }
            continue;
        }
        // Visit the nearer child first.
        const uint32_t left = uint32_t(&node - nodes_.data()) + 1, right = node.first;
        float tl = 0, tr = 0;
        const bool hl = RayBox(o, inv, nodes_[left].min, nodes_[left].max, best, tl);
        const bool hr = RayBox(o, inv, nodes_[right].min, nodes_[right].max, best, tr);
        if (sp > 60) return false;  // deeper than any balanced tree of 2^60 triangles
        if (hl && hr) {
            // The stack returns the last push first, so the farther child goes in before the
            // nearer one.
            if (tl <= tr) stack[sp++] = right, stack[sp++] = left;
            else stack[sp++] = left, stack[sp++] = right;
        } else if (hl) {
            stack[sp++] = left;
        } else if (hr) {
            stack[sp++] = right;
        }
    }
    if (!hit) return false;
    tOut = best;
    Vector3 n = Vector3::Cross(hit->e1, hit->e2).normalized();
    if (Vector3::Dot(n, d) > 0) n = -n;  // face the ray
    normal = n;
    // The number saved at construction is reported, since Build has moved the triangles around in
    // tris_.
    triOut = hit->index;
    return true;
}

// The collider's own mesh comes first, then the MeshFilter's. A MeshFilter without a mesh does not
// end the search; the skinned renderer is asked next.
const Mesh* MeshCollider::TestedMesh() const {
    if (sharedMesh) return sharedMesh.get();
    if (const auto* f = sceneObject()->GetComponent<MeshFilter>(); f && f->sharedMesh) return f->sharedMesh.get();
    if (const auto* s = sceneObject()->GetComponent<SkinnedMeshRenderer>()) return s->sharedMesh.get();
    return nullptr;
}

const TriangleBvh* MeshCollider::bvh() const {
    const Mesh* m = TestedMesh();
    if (!m) return nullptr;
    // The tree is kept until the mesh object or its version changes, so repeated rays cost only
    // this check.
    if (!bvh_ || bvhMesh_ != m || bvhVersion_ != m->version()) {
        auto& cache = BvhCache();
        const auto key = std::make_pair(m, m->version());
        std::shared_ptr<const TriangleBvh> b = cache[key].lock();
        if (!b) {
            b = std::make_shared<TriangleBvh>(*m);
            cache[key] = b;
            // Sweeping dead entries on a new build keeps the map from growing with mesh versions.
            // This collider's previous tree is still held by bvh_ here, so its entry goes in a
            // later sweep at the earliest.
            for (auto it = cache.begin(); it != cache.end();) it = it->second.expired() && it->first != key ? cache.erase(it) : std::next(it);
        }
        bvh_ = std::move(b);
        bvhMesh_ = m;
        bvhVersion_ = m->version();
    }
    return bvh_.get();
}

bool MeshCollider::LocalRaycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& n, int& tri) const {
    const TriangleBvh* b = bvh();
    return b && b->Raycast(o, d, tMax, t, n, tri);
}

std::vector<RaycastHit> Physics::RaycastAll(Ray ray, float maxDistance, uint32_t layerMask) {
    std::vector<RaycastHit> hits;
    for (const Collider* c : Collider::Active()) {
        // Masking with 31 keeps the shift within 32 bits, where a larger one would be undefined;
        // layer 33 tests bit 1.
        if (!(layerMask & (1u << (c->sceneObject()->layer() & 31)))) continue;
        RaycastHit h;
        if (c->Raycast(ray, maxDistance, h)) hits.push_back(h);
    }
    // Stable, so hits at equal distance keep the order of the active list.
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return hits;
}

// Collects and sorts the hits of the whole scene before taking the first, so it costs as much as
// RaycastAll. hit is untouched when nothing is met.
bool Physics::Raycast(Ray ray, RaycastHit& hit, float maxDistance, uint32_t layerMask) {
    auto all = RaycastAll(ray, maxDistance, layerMask);
    if (all.empty()) return false;
    hit = all.front();
    return true;
}

void RegisterColliderComponents() {
    auto& reg = ComponentRegistry::Instance();
    reg.Register<BoxCollider>().Field("center", &BoxCollider::center).Field("size", &BoxCollider::size);
    reg.Register<SphereCollider>().Field("center", &SphereCollider::center).Field("radius", &SphereCollider::radius);
    reg.Register<MeshCollider>().Field("mesh", &MeshCollider::sharedMesh);
}

}  // namespace ash
