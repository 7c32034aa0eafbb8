/*
 * Turns the text of a skeleton file and its atlas file into one SkeletonData, and holds the
 * matrix, easing and lookup helpers that go with it. Parse reads the atlas first, then the
 * skeleton, because displays look up their regions and bake texture coordinates while they are
 * read. Within an armature the order is bones, slots, skins, IK, then animations: later parts name
 * earlier ones, and the reader turns those names into indices. A value that breaks a rule throws
 * SkeletonError with the file and the JSON path, so Parse returns data that passed the checks or
 * returns nothing.
 */
#include "engine/skeleton/skeleton_data.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ash {

// The product applies `o` first, then this matrix. With this a move by (10, 0) and `o` a scale of
// 2, the point (1, 0) goes to 2 and then to 12; the other way round it goes to 11 and then to 22.
// Parents therefore stand on the left.
Affine2D Affine2D::operator*(const Affine2D& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
            b * o.tx + d * o.ty + ty};
}

Affine2D Affine2D::Inverse() const {
    const float det = Determinant();
    // A matrix squashed to a line or a point has no inverse. A default matrix comes back instead
    // of a division by nearly zero; scales of 1e-7 on both axes, for example, give a determinant
    // of about 1e-14 and end here.
    if (std::fabs(det) < 1e-12f) return {};
    const float id = 1 / det;
    // The translation is the old one negated and taken through the inverted linear part. A scale
    // of 2 with tx = 10 inverts to a scale of 0.5 with tx = -5, so 12 returns to 1.
    return {d * id, -b * id, -c * id, a * id, (c * ty - d * tx) * id, (b * tx - a * ty) * id};
}

// skY turns the x axis and skX the y axis. Equal angles make a plain rotation and different ones a
// skew: 90 for both at scale 1 gives (0, 1) and (-1, 0) as the two columns.
Affine2D SkTransform::ToMatrix() const {
    const float rx = skX * kDeg2Rad, ry = skY * kDeg2Rad;
    return {scX * std::cos(ry), scX * std::sin(ry), -scY * std::sin(rx), scY * std::cos(rx), x, y};
}

// Reverses ToMatrix: the column lengths are the scales and the column directions the angles. A
// mirrored x scale is not recovered as such: scX = -1 comes back as a half turn of both angles
// with scY = -1, which is the same matrix.
SkTransform SkTransform::FromMatrix(const Affine2D& m) {
    SkTransform t;
    t.x = m.tx, t.y = m.ty;
    t.scX = std::sqrt(m.a * m.a + m.b * m.b);
    t.scY = std::sqrt(m.c * m.c + m.d * m.d);
    t.skY = std::atan2(m.b, m.a) * kRad2Deg;
    t.skX = std::atan2(-m.c, m.d) * kRad2Deg;
    // Lengths are positive, so a reflection would be lost without this sign. With scY negative the
    // y column points the other way, hence both atan2 arguments change sign: (1, 0, 0, -1) gives
    // scY = -1 and skX = 0 instead of 180.
    if (m.Determinant() < 0) {  // a reflection: keep it in the y scale
        t.scY = -t.scY;
        t.skX = std::atan2(m.c, -m.d) * kRad2Deg;
    }
    return t;
}

Vector2 AtlasRegion::UV(float u, float v, float tw, float th) const {
    // (u, v) in the upright region -> atlas pixel (y down). A rotated region is stored turned a
    // quarter clockwise, so the upright region's top-left lies at the stored rectangle's top-right.
    float px, py;
    // For a region at (10, 20), 30 wide and 8 high when upright, the stored rectangle is 8 by 30.
    // Its upright top-left (0, 0) lands on pixel (18, 20) and its top-right (1, 0) on (18, 50).
    if (rotated) {
        px = x + (1 - v) * height;  // the stored rectangle is height wide and width high
        py = y + u * width;
    } else {
        px = x + u * width;
        py = y + v * height;
    }
    // Texture v runs upward while atlas pixels run down, so py = 20 in an atlas 100 high gives
    // 0.8. A size below 1 counts as 1, which keeps an atlas of unknown size from dividing by zero.
    return {px / std::max(1.0f, tw), 1 - py / std::max(1.0f, th)};
}

// Maps the progress t between two keys to the share of the way to the next value. None gives 0
// even at t = 1, so the value stays on the first key until the next one takes over.
float SkTween::Apply(float t) const {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (kind) {
        case None: return 0;
        case Linear: return t;
        case Ease: {
            // The format's ease numbers: (0, 1] ease out, [-1, 0) ease in, (1, 2] ease in-out.
            float e = easing;
            // Blends from linear toward a half cosine wave by the amount above 1. For e = 1.5 and
            // t = 0.25 the wave gives about 0.146, and half the way there from 0.25 is about
            // 0.198.
            if (e > 1) {
                const float k = std::min(e - 1, 1.0f);
                const float s = 0.5f * (1 - std::cos(t * kPi));
                return t + (s - t) * k;
            }
            // Both branches blend linear with a parabola by the size of e. At t = 0.5, e = 1 gives
            // 0.75 and e = 0.5 gives 0.625, while e = -1 gives 0.25.
            if (e > 0) return t + (1 - (1 - t) * (1 - t) - t) * e;
            if (e < 0) return t + (t * t - t) * -e;
            return t;
        }
        case Curve: {
            // Cubic bezier segments from (0, 0) to (1, 1): control points c1, c2, then an anchor,
            // c1, c2, ... and the implicit end anchor (1, 1). Find the curve parameter where x = t.
            std::vector<Vector2> pts{{0, 0}};
            for (size_t i = 0; i + 1 < curve.size(); i += 2) pts.push_back({curve[i], curve[i + 1]});
            pts.push_back({1, 1});
            // Neighbouring segments share their anchor, so each one adds three points to the
            // first: 4 numbers make 4 points and one segment, 10 numbers make 7 points and two. A
            // list too short for one segment falls back to linear.
            const size_t segs = (pts.size() - 1) / 3;
            if (segs == 0) return t;
            for (size_t s = 0; s < segs; ++s) {
                const Vector2 p0 = pts[s * 3], p1 = pts[s * 3 + 1], p2 = pts[s * 3 + 2], p3 = pts[std::min(pts.size() - 1, s * 3 + 3)];
                // Takes the first segment whose end anchor reaches t. The last segment takes
                // whatever is left, so rounding near 1 cannot run past the list.
                if (t > p3.x && s + 1 < segs) continue;
                auto at = [&](float u, bool y) {
                    const float a0 = y ? p0.y : p0.x, a1 = y ? p1.y : p1.x, a2 = y ? p2.y : p2.x, a3 = y ? p3.y : p3.x;
                    const float iu = 1 - u;
                    return iu * iu * iu * a0 + 3 * iu * iu * u * a1 + 3 * iu * u * u * a2 + u * u * u * a3;
                };
                // Bisection on the curve parameter, which needs x to rise along the segment. After
                // 24 halvings the interval is about 6e-8 wide, near the limit of a float.
                float lo = 0, hi = 1;
                for (int i = 0; i < 24; ++i) {
                    const float mid = 0.5f * (lo + hi);
                    (at(mid, false) < t ? lo : hi) = mid;
                }
                // The y found is not clamped, so control points outside 0 to 1 let a curve
                // overshoot its keys.
                return at(0.5f * (lo + hi), true);
            }
            return t;
        }
    }
    return t;
}

// A linear scan that gives the first exact match or -1. The reader calls it while the list is
// still growing, so it sees just the bones placed so far.
int SkArmature::FindBone(std::string_view n) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == n) return int(i);
    return -1;
}
int SkArmature::FindSlot(std::string_view n) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == n) return int(i);
    return -1;
}
// The pointer leads into `animations` and stops being valid when that list grows, so it must not
// be kept while animations are being added.
const SkAnimation* SkArmature::FindAnimation(std::string_view n) const {
    const int i = AnimationIndex(n);
    return i < 0 ? nullptr : &animations[size_t(i)];
}
int SkArmature::AnimationIndex(std::string_view n) const {
    for (size_t i = 0; i < animations.size(); ++i)
        if (animations[i].name == n) return int(i);
    return -1;
}

// Matches the name exactly; an empty name does not stand for the first armature here, whose name
// armatureName() gives.
const SkArmature* SkeletonData::FindArmature(std::string_view name) const {
    for (const auto& a : armatures_)
        if (a.name == name) return &a;
    return nullptr;
}

// Returns a reference, so data without armatures needs a lasting empty string to refer to; a
// temporary would be gone before the caller read it.
const std::string& SkeletonData::armatureName() const {
    static const std::string kNone;
    return armatures_.empty() ? kNone : armatures_.front().name;
}

// The map holds positions in `regions_`, not pointers, because the list grows while the atlas is
// read. Displays keep the pointer returned here, so the regions must stay in place once a skeleton
// has been read against them.
const AtlasRegion* SkeletonData::FindRegion(std::string_view name) const {
    auto it = regionIndex_.find(std::string(name));
    return it == regionIndex_.end() ? nullptr : &regions_[it->second];
}

// ---------------------------------------------------------------------------------------------
// The reader: every access goes through a checked helper that knows the JSON path.

using nlohmann::json;

// Holds nothing but the file name used in errors; the results go straight into the SkeletonData
// passed in. A failure part way leaves that object partly filled, which is why Parse works on a
// fresh one and drops it when an exception passes through.
class SkeletonReader {
public:
    explicit SkeletonReader(std::string file) : file_(std::move(file)) {}

    // Because this cannot return, the code after a failed check may rely on the check: callers
    // need no else branch, and Bool may end on it without a return value.
    [[noreturn]] void Fail(const std::string& path, const std::string& why) const { throw SkeletonError(file_, path, why); }

    // Together with Idx this builds paths such as armature[0].bone[2].name. At the root the path
    // is empty, and the key stands without a leading dot.
    static std::string Key(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }
    static std::string Idx(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

    // Missing and null both mean the default; a value of another type is an error, not a default.
    float Num(const json& j, const std::string& path, const char* key, float def) const {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return def;
        if (!it->is_number()) Fail(Key(path, key), "must be a number");
        const double v = it->get<double>();
        if (!std::isfinite(v)) Fail(Key(path, key), "must be a finite number");
        // Checked on the double, before it is narrowed. The bound also keeps a later conversion to
        // int defined, since an int reaches about 2.1e9.
        if (std::fabs(v) > 1e9) Fail(Key(path, key), "is out of range");
        return float(v);
    }
    // Goes through float, so whole numbers are exact up to 16777216; above that, neighbouring
    // values may fall together.
    int Int(const json& j, const std::string& path, const char* key, int def) const {
        const float v = Num(j, path, key, float(def));
        if (v != std::floor(v)) Fail(Key(path, key), "must be a whole number");
        return int(v);
    }
    // Accepts numbers as well, with 0 as false, so 1 and true read alike.
    bool Bool(const json& j, const std::string& path, const char* key, bool def) const {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return def;
        if (it->is_boolean()) return it->get<bool>();
        if (it->is_number()) return it->get<double>() != 0;
        Fail(Key(path, key), "must be true or false");
    }
    // `required` asks for the key to be present and not null; an empty text still passes and is
    // returned as it is.
    std::string Str(const json& j, const std::string& path, const char* key, bool required) const {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) {
            if (required) Fail(Key(path, key), "is missing");
            return {};
        }
        if (!it->is_string()) Fail(Key(path, key), "must be text");
        return it->get<std::string>();
    }
    // The reference points into `j`, or to one shared empty list when the key is missing, so
    // callers can loop without a check. It is valid as long as `j` lives.
    const json& Arr(const json& j, const std::string& path, const char* key) const {
        static const json kEmpty = json::array();
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return kEmpty;
        if (!it->is_array()) Fail(Key(path, key), "must be a list");
        return *it;
    }
    // Null means the key is absent, which lets callers keep a field's own default. The pointer
    // leads into `j`.
    const json* Obj(const json& j, const std::string& path, const char* key) const {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return nullptr;
        if (!it->is_object()) Fail(Key(path, key), "must be an object");
        return &*it;
    }
    // Looking up a key in a JSON value that is not an object finds nothing, so without this check
    // a number in a list of bones would pass as an object with its optional fields at their
    // defaults.
    void NeedObj(const json& j, const std::string& path) const {
        if (!j.is_object()) Fail(path, "must be an object");
    }
    // Stricter than Num: a null inside a list is an error, since leaving it out would shift the
    // numbers after it.
    std::vector<float> Floats(const json& j, const std::string& path, const char* key) const {
        std::vector<float> out;
        const json& a = Arr(j, path, key);
        out.reserve(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            if (!a[i].is_number()) Fail(Idx(Key(path, key), i), "must be a number");
            const double v = a[i].get<double>();
            if (!std::isfinite(v)) Fail(Idx(Key(path, key), i), "must be a finite number");
            if (std::fabs(v) > 1e9) Fail(Idx(Key(path, key), i), "is out of range");
            out.push_back(float(v));
        }
        return out;
    }
    // Takes the range check from Floats, which makes the conversion to int safe from overflow. The
    // counter i serves the path in the error.
    std::vector<int> Ints(const json& j, const std::string& path, const char* key) const {
        std::vector<int> out;
        for (size_t i = 0; const float f : Floats(j, path, key)) {
            if (f != std::floor(f)) Fail(Idx(Key(path, key), i), "must be a whole number");
            out.push_back(int(f));
            ++i;
        }
        return out;
    }

    // A missing transform, or a missing field of one, means no change, which is 0 for position and
    // angles but 1 for the scales.
    SkTransform Transform(const json& j, const std::string& path) const {
        SkTransform t;
        const json* tr = Obj(j, path, "transform");
        if (!tr) return t;
        const std::string p = Key(path, "transform");
        t.x = Num(*tr, p, "x", 0), t.y = Num(*tr, p, "y", 0);
        t.skX = Num(*tr, p, "skX", 0), t.skY = Num(*tr, p, "skY", 0);
        t.scX = Num(*tr, p, "scX", 1), t.scY = Num(*tr, p, "scY", 1);
        return t;
    }

    // Multipliers are written in percent and become factors, so aM = 50 gives 0.5 and a missing
    // one gives 1. Offsets keep the scale of the file.
    SkColor Colour(const json& c, const std::string& p) const {
        NeedObj(c, p);
        SkColor k;
        k.aM = Num(c, p, "aM", 100) / 100, k.rM = Num(c, p, "rM", 100) / 100;
        k.gM = Num(c, p, "gM", 100) / 100, k.bM = Num(c, p, "bM", 100) / 100;
        k.aO = Num(c, p, "aO", 0), k.rO = Num(c, p, "rO", 0), k.gO = Num(c, p, "gO", 0), k.bO = Num(c, p, "bO", 0);
        return k;
    }

    // A curve wins over tweenEasing when a frame has both. An easing of 0 means linear and differs
    // from a missing one, which holds the value.
    void Tween(const json& f, const std::string& p, SkTween& t) const {
        if (auto c = f.find("curve"); c != f.end() && !c->is_null()) {
            t.kind = SkTween::Curve;
            t.curve = Floats(f, p, "curve");
            // These are the sizes Apply can split without a rest: 4 numbers for one segment, 10
            // for two, 16 for three.
            if (t.curve.size() < 4 || (t.curve.size() - 4) % 6 != 0)
                Fail(Key(p, "curve"), "must list 4 numbers, or 4 plus 6 for each further segment");
            return;
        }
        auto e = f.find("tweenEasing");
        if (e == f.end() || e->is_null()) return;  // no tween: hold the value
        const float v = Num(f, p, "tweenEasing", 0);
        if (v == 0) t.kind = SkTween::Linear;
        else {
            t.kind = SkTween::Ease;
            // Keeps the number within the three ranges that Apply tells apart.
            t.easing = std::clamp(v, -1.0f, 2.0f);
        }
    }

    /// Walks a frame list: positions and durations in seconds; checks the sum against the clip.
    template <class K, class Fn>
    std::vector<K> Frames(const json& list, const std::string& p, float rate, float clipFrames, Fn&& read) const {
        std::vector<K> out;
        // Counts in frames and divides by the rate just when storing, so rounding does not build
        // up from key to key. At 24 frames a second, two keys of 6 frames start at 0 and 0.25
        // seconds.
        float pos = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string fp = Idx(p, i);
            NeedObj(list[i], fp);
            const int dur = Int(list[i], fp, "duration", 1);
            if (dur < 0) Fail(Key(fp, "duration"), "must not be negative");
            // Tests where a key starts, not where it ends. In a clip of 12 frames a closing key at
            // 12 is accepted and one at 13 is refused; the half frame allows for rounding.
            if (pos > clipFrames + 0.5f) Fail(fp, "starts after the end of the animation");
            K k;
            k.position = pos / rate;
            k.duration = float(dur) / rate;
            Tween(list[i], fp, k.tween);
            // Runs after the timing and tween are set, so `read` fills in the value fields alone
            // and can still change the rest.
            read(list[i], fp, k);
            out.push_back(std::move(k));
            pos += float(dur);
        }
        return out;
    }

    void ReadAtlas(SkeletonData& d, std::string_view text) const {
        // An atlas is optional. Without one no region is found, and images and meshes keep a null
        // region and no texture coordinates.
        if (text.empty()) return;
        // The third argument turns parse exceptions off, so that broken text is reported as a
        // SkeletonError with the file name, like other faults.
        json j = json::parse(text, nullptr, false);
        if (j.is_discarded()) Fail("", "is not valid JSON");
        NeedObj(j, "");
        d.imagePath_ = Str(j, "", "imagePath", false);
        d.atlasW_ = Num(j, "", "width", 0);
        d.atlasH_ = Num(j, "", "height", 0);
        d.atlasScale_ = Num(j, "", "scale", 1);
        if (!(d.atlasScale_ > 0)) Fail("scale", "must be positive");
        const json& list = Arr(j, "", "SubTexture");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string p = Idx("SubTexture", i);
            NeedObj(list[i], p);
            AtlasRegion r;
            r.name = Str(list[i], p, "name", true);
            r.x = Num(list[i], p, "x", 0), r.y = Num(list[i], p, "y", 0);
            r.width = Num(list[i], p, "width", 0), r.height = Num(list[i], p, "height", 0);
            if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) Fail(p, "has a negative position or size");
            r.rotated = Bool(list[i], p, "rotated", false);
            // The presence of the key decides, not its value: a region whose frame equals its own
            // size still counts as trimmed if the file lists it.
            r.trimmed = list[i].contains("frameWidth");
            r.frameX = Num(list[i], p, "frameX", 0), r.frameY = Num(list[i], p, "frameY", 0);
            // A rotated region's width and height are those of the upright image.
            const float sw = r.rotated ? r.height : r.width, sh = r.rotated ? r.width : r.height;
            // An untrimmed region gets a frame of its own size, so the frame size can be used
            // without asking whether it was trimmed.
            r.frameWidth = Num(list[i], p, "frameWidth", r.width), r.frameHeight = Num(list[i], p, "frameHeight", r.height);
            // Compares the stored rectangle, with the sides swapped for a rotated region. When the
            // atlas does not state its size there is nothing to compare with and the check is
            // skipped.
            if (d.atlasW_ > 0 && d.atlasH_ > 0 && (r.x + sw > d.atlasW_ + 0.5f || r.y + sh > d.atlasH_ + 0.5f))
                Fail(p, "lies outside the atlas");
            if (d.regionIndex_.count(r.name)) Fail(Key(p, "name"), "\"" + r.name + "\" is listed twice");
            // The size before the push is the index the region is about to get. The name must be
            // used before `r` is moved away.
            d.regionIndex_[r.name] = d.regions_.size();
            d.regions_.push_back(std::move(r));
        }
    }

    // Reads one display of any type. It needs the atlas, its size and the armature's bones to be
    // complete, because it resolves regions and bone indices on the spot.
    SkDisplay Display(const json& j, const std::string& p, SkArmature& arm, const SkeletonData& d,
                      const std::vector<std::string>& armatureNames) const {
        NeedObj(j, p);
        SkDisplay dp;
        const std::string type = Str(j, p, "type", false);
        dp.name = Str(j, p, "name", false);
        dp.path = Str(j, p, "path", false);
        dp.transform = Transform(j, p);
        if (const json* pv = Obj(j, p, "pivot")) dp.pivot = {Num(*pv, Key(p, "pivot"), "x", 0.5f), Num(*pv, Key(p, "pivot"), "y", 0.5f)};
        // `path` is the real image or armature when a display goes by another name. This is a
        // reference into `dp`, so those two texts must not change below.
        const std::string& image = dp.path.empty() ? dp.name : dp.path;
        if (type.empty() || type == "image") {
            dp.type = SkDisplayType::Image;
            // An image the atlas lacks is not an error: the region stays null and the display goes
            // without texture coordinates.
            dp.region = d.FindRegion(image);
        } else if (type == "mesh") {
            dp.type = SkDisplayType::Mesh;
            dp.region = d.FindRegion(image);
            dp.vertices = Floats(j, p, "vertices");
            dp.uvs = Floats(j, p, "uvs");
            if (dp.vertices.size() % 2) Fail(Key(p, "vertices"), "must list x, y pairs");
            const size_t n = dp.vertices.size() / 2;
            // Triangles store their vertex indices in 16 bits.
            if (n > 65535) Fail(Key(p, "vertices"), "lists more than 65535 vertices");
            if (dp.uvs.size() != dp.vertices.size()) Fail(Key(p, "uvs"), "must list one u, v pair per vertex");
            const auto tris = Ints(j, p, "triangles");
            if (tris.size() % 3) Fail(Key(p, "triangles"), "must list whole triangles");
            for (size_t i = 0; i < tris.size(); ++i) {
                // Checked before the narrowing below, where -1 would turn into 65535 and a larger
                // index would wrap to a wrong vertex.
                if (tris[i] < 0 || size_t(tris[i]) >= n) Fail(Idx(Key(p, "triangles"), i), "names vertex " + std::to_string(tris[i]) + " of " + std::to_string(n));
                dp.triangles.push_back(uint16_t(tris[i]));
            }
            // For each vertex the list gives a bone count and then bone, weight pairs: 2, 0, 0.75,
            // 3, 0.25 ties a vertex to bones 0 and 3. It is split into `weights` (2, 0, 3),
            // `weightValues` (0.75, 0.25) and one point per pair in `boneVertices`.
            const auto weights = Floats(j, p, "weights");
            if (!weights.empty()) {
                dp.weighted = true;
                // Bind poses: the slot's and each bone's matrix at binding time.
                Affine2D slotPose;
                const auto sp = Floats(j, p, "slotPose");
                if (sp.size() == 6) slotPose = {sp[0], sp[1], sp[2], sp[3], sp[4], sp[5]};
                std::map<int, Affine2D> bonePose;
                const auto bp = Floats(j, p, "bonePose");
                if (bp.size() % 7) Fail(Key(p, "bonePose"), "must list a bone index and six numbers per bone");
                for (size_t i = 0; i < bp.size(); i += 7) {
                    const int b = int(bp[i]);
                    if (b < 0 || size_t(b) >= arm.bones.size()) Fail(Idx(Key(p, "bonePose"), i), "names bone " + std::to_string(b) + " of " + std::to_string(arm.bones.size()));
                    bonePose[b] = {bp[i + 1], bp[i + 2], bp[i + 3], bp[i + 4], bp[i + 5], bp[i + 6]};
                }
                size_t w = 0;
                for (size_t v = 0; v < n; ++v) {
                    if (w >= weights.size()) Fail(Key(p, "weights"), "ends before vertex " + std::to_string(v));
                    const float cnt = weights[w];
                    // Makes sure the whole entry is there before it is read. A count of 2 at
                    // position 0 takes five numbers, so a list of four fails here.
                    if (cnt < 1 || cnt != std::floor(cnt) || w + 1 + size_t(cnt) * 2 > weights.size())
                        Fail(Idx(Key(p, "weights"), w), "must give a bone count and that many bone, weight pairs");
                    dp.weights.push_back(int(cnt));
                    ++w;
                    // Takes the vertex from the mesh's space to the space the bone poses are given
                    // in; both must agree before a bone's pose can be undone.
                    const Vector2 vs = slotPose.Apply({dp.vertices[v * 2], dp.vertices[v * 2 + 1]});
                    for (int k = 0; k < int(cnt); ++k, w += 2) {
                        const float bf = weights[w];
                        if (bf < 0 || bf != std::floor(bf) || size_t(bf) >= arm.bones.size())
                            Fail(Idx(Key(p, "weights"), w), "names bone " + std::to_string(int64_t(bf)) + " of " + std::to_string(arm.bones.size()));
                        const int b = int(bf);
                        dp.weights.push_back(b);
                        dp.weightValues.push_back(weights[w + 1]);
                        auto it = bonePose.find(b);
                        if (it == bonePose.end()) Fail(Key(p, "bonePose"), "lacks bone " + std::to_string(b));
                        // Undoing the bone's binding pose gives the vertex as that bone sees it,
                        // ready to be carried by the bone's later matrix. With a bone moved to x =
                        // 3 when bound, a vertex at x = 5 is stored as 2.
                        const Vector2 bv = it->second.Inverse().Apply(vs);
                        dp.boneVertices.push_back(bv.x);
                        dp.boneVertices.push_back(bv.y);
                    }
                }
                // Numbers left over mean that the counts and the vertices do not belong together,
                // even if each entry looked valid.
                if (w != weights.size()) Fail(Key(p, "weights"), "lists more than its vertices use");
            }
        } else if (type == "armature") {
            dp.type = SkDisplayType::Armature;
            auto it = std::find(armatureNames.begin(), armatureNames.end(), image);
            if (it == armatureNames.end()) Fail(Key(p, "name"), "names no armature of this data: \"" + image + "\"");
            // The index counts in the name list, which has the same order as the data's armatures.
            // The names are gathered beforehand, so a display can show an armature that is read
            // later.
            dp.childArmature = int(it - armatureNames.begin());
        } else if (type == "boundingBox") {
            dp.type = SkDisplayType::BoundingBox;
            const std::string sub = Str(j, p, "subType", false);
            if (sub.empty() || sub == "rectangle") dp.boxType = SkBoxType::Rectangle;
            else if (sub == "ellipse") dp.boxType = SkBoxType::Ellipse;
            else if (sub == "polygon") dp.boxType = SkBoxType::Polygon;
            else Fail(Key(p, "subType"), "is not rectangle, ellipse or polygon");
            dp.width = Num(j, p, "width", 0), dp.height = Num(j, p, "height", 0);
            dp.vertices = Floats(j, p, "vertices");
            if (dp.vertices.size() % 2) Fail(Key(p, "vertices"), "must list x, y pairs");
            // Three points are six numbers. Rectangles and ellipses are described by width and
            // height, so they may leave the list empty.
            if (dp.boxType == SkBoxType::Polygon && dp.vertices.size() < 6) Fail(Key(p, "vertices"), "a polygon needs three points");
        } else {
            Fail(Key(p, "type"), "\"" + type + "\" is no display type");
        }
        // Bakes the texture coordinates once: an image gets its four corners, clockwise from the
        // top-left, and a mesh one point per u, v pair. The atlas size is used here, so changing
        // it afterwards leaves these points as they were.
        if (dp.region) {
            const float tw = d.atlasWidth(), th = d.atlasHeight();
            if (dp.type == SkDisplayType::Image)
                for (Vector2 c : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}}) dp.texUV.push_back(dp.region->UV(c.x, c.y, tw, th));
            else
                for (size_t i = 0; i + 1 < dp.uvs.size(); i += 2) dp.texUV.push_back(dp.region->UV(dp.uvs[i], dp.uvs[i + 1], tw, th));
        }
        return dp;
    }

    std::vector<SkSkinSlot> Skin(const json& s, const std::string& p, SkArmature& arm, const SkeletonData& d,
                                 const std::vector<std::string>& names) const {
        NeedObj(s, p);
        // The result runs parallel to the armature's slots: entry i belongs to slot i, and a slot
        // the skin does not mention keeps an empty list.
        std::vector<SkSkinSlot> out(arm.slots.size());
        const json& slots = Arr(s, p, "slot");
        for (size_t i = 0; i < slots.size(); ++i) {
            const std::string sp = Idx(Key(p, "slot"), i);
            NeedObj(slots[i], sp);
            const std::string name = Str(slots[i], sp, "name", true);
            const int si = arm.FindSlot(name);
            if (si < 0) Fail(Key(sp, "name"), "names no slot: \"" + name + "\"");
            const json& ds = Arr(slots[i], sp, "display");
            // The position in this list is the display index that slots and display keys use. A
            // slot listed twice adds its displays after the earlier ones.
            for (size_t k = 0; k < ds.size(); ++k) out[size_t(si)].displays.push_back(Display(ds[k], Idx(Key(sp, "display"), k), arm, d, names));
        }
        return out;
    }

    // Reads one clip with its times turned from frames into seconds. Display and deform keys are
    // checked against the armature's default skin, so the skins must be settled before this runs.
    SkAnimation Animation(const json& a, const std::string& p, const SkArmature& arm, float rate) const {
        NeedObj(a, p);
        SkAnimation an;
        an.name = Str(a, p, "name", true);
        const int frames = Int(a, p, "duration", 1);
        if (frames < 0) Fail(Key(p, "duration"), "must not be negative");
        const float clip = float(frames);
        an.duration = clip / rate;
        an.playTimes = Int(a, p, "playTimes", 1);
        if (an.playTimes < 0) Fail(Key(p, "playTimes"), "must not be negative");
        an.fadeInTime = Num(a, p, "fadeInTime", 0);
        if (an.fadeInTime < 0) Fail(Key(p, "fadeInTime"), "must not be negative");
        an.scale = Num(a, p, "scale", 1);

        // Action frames: events, sounds, actions.
        for (const char* key : {"frame", "event"}) {
            const json& fl = Arr(a, p, key);
            // Starts again for each of the two lists, as both count from the start of the clip.
            float pos = 0;
            for (size_t i = 0; i < fl.size(); ++i) {
                const std::string fp = Idx(Key(p, key), i);
                NeedObj(fl[i], fp);
                // Entries of "frame" follow one another, so each takes one frame by default. Those
                // of "event" are single moments and take none.
                const int dur = Int(fl[i], fp, "duration", std::string(key) == "frame" ? 1 : 0);
                if (dur < 0) Fail(Key(fp, "duration"), "must not be negative");
                SkActionFrame af;
                // An entry of "event" may state its own position, which then replaces the running
                // one: 12 at 24 frames a second is 0.5 seconds. The running sum still grows by the
                // duration.
                af.position = (std::string(key) == "event" && fl[i].contains("position") ? Num(fl[i], fp, "position", 0) : pos) / rate;
                // The small margin covers rounding, since both sides come from a division by the
                // rate.
                if (af.position > an.duration + 1e-4f) Fail(fp, "lies after the end of the animation");
                const json& evs = Arr(fl[i], fp, "events");
                for (size_t k = 0; k < evs.size(); ++k) {
                    const std::string ep = Idx(Key(fp, "events"), k);
                    NeedObj(evs[k], ep);
                    SkEventData e;
                    e.name = Str(evs[k], ep, "name", true);
                    e.bone = Str(evs[k], ep, "bone", false);
                    e.ints = Ints(evs[k], ep, "ints");
                    e.floats = Floats(evs[k], ep, "floats");
                    const json& ss = Arr(evs[k], ep, "strings");
                    for (size_t q = 0; q < ss.size(); ++q) {
                        if (!ss[q].is_string()) Fail(Idx(Key(ep, "strings"), q), "must be text");
                        e.strings.push_back(ss[q].get<std::string>());
                    }
                    // The first text doubles as the event's single data value, for listeners that
                    // want just one.
                    if (!e.strings.empty()) e.data = e.strings.front();
                    af.events.push_back(std::move(e));
                }
                if (std::string ev = Str(fl[i], fp, "event", false); !ev.empty()) af.events.push_back({ev, Str(fl[i], fp, "bone", false), {}, {}, {}, {}});
                // In the "event" list `name` is the event itself. A `name` in the "frame" list
                // raises no event, so the key is checked too.
                if (std::string ev = Str(fl[i], fp, "name", false); !ev.empty() && std::string(key) == "event")
                    af.events.push_back({ev, Str(fl[i], fp, "bone", false), {}, {}, {}, {}});
                if (std::string snd = Str(fl[i], fp, "sound", false); !snd.empty()) af.sounds.push_back(snd);
                // An action travels as an event that carries its text as the data as well as the
                // name.
                if (std::string act = Str(fl[i], fp, "action", false); !act.empty()) af.events.push_back({act, "", act, {}, {}, {}});
                const json& acts = Arr(fl[i], fp, "actions");
                for (size_t k = 0; k < acts.size(); ++k) {
                    const std::string ap = Idx(Key(fp, "actions"), k);
                    NeedObj(acts[k], ap);
                    std::string n = Str(acts[k], ap, "gotoAndPlay", false);
                    // `gotoAndPlay` comes first and `name` is the fallback. An action with neither
                    // text is skipped.
                    if (n.empty()) n = Str(acts[k], ap, "name", false);
                    if (!n.empty()) af.events.push_back({n, Str(acts[k], ap, "bone", false), n, {}, {}, {}});
                }
                // A frame with nothing to report is dropped, but its duration still counts below,
                // because it pushes the later frames back.
                if (!af.events.empty() || !af.sounds.empty()) an.actions.push_back(std::move(af));
                pos += float(dur);
            }
        }
        // Puts the two lists into one time order. The sort is stable, so at the same time entries
        // of "frame" come before those of "event", and each list keeps its own order.
        std::stable_sort(an.actions.begin(), an.actions.end(), [](const auto& x, const auto& y) { return x.position < y.position; });

        const json& bones = Arr(a, p, "bone");
        for (size_t i = 0; i < bones.size(); ++i) {
            const std::string bp = Idx(Key(p, "bone"), i);
            NeedObj(bones[i], bp);
            SkBoneTimeline tl;
            const std::string name = Str(bones[i], bp, "name", true);
            tl.bone = arm.FindBone(name);
            if (tl.bone < 0) Fail(Key(bp, "name"), "names no bone: \"" + name + "\"");
            using TK = SkBoneTimeline::TranslateKey;
            using RK = SkBoneTimeline::RotateKey;
            using SK = SkBoneTimeline::ScaleKey;
            tl.translate = Frames<TK>(Arr(bones[i], bp, "translateFrame"), Key(bp, "translateFrame"), rate, clip,
                                      [&](const json& f, const std::string& fp, TK& k) { k.x = Num(f, fp, "x", 0), k.y = Num(f, fp, "y", 0); });
            tl.rotate = Frames<RK>(Arr(bones[i], bp, "rotateFrame"), Key(bp, "rotateFrame"), rate, clip,
                                   [&](const json& f, const std::string& fp, RK& k) {
                                       k.rotate = Num(f, fp, "rotate", 0), k.skew = Num(f, fp, "skew", 0);
                                       k.clockwise = Int(f, fp, "clockwise", 0);
                                   });
            tl.scale = Frames<SK>(Arr(bones[i], bp, "scaleFrame"), Key(bp, "scaleFrame"), rate, clip,
                                  [&](const json& f, const std::string& fp, SK& k) { k.x = Num(f, fp, "x", 1), k.y = Num(f, fp, "y", 1); });
            // The older layout: one "frame" list of whole transforms.
            const json& whole = Arr(bones[i], bp, "frame");
            // Splits each whole key into a translate, a rotate and a scale key with the same
            // position, duration and tween. They are added after keys from the separate lists, if
            // there are any.
            if (!whole.empty()) {
                struct WK : SkFrame { SkTransform t; int clockwise = 0; };
                auto wk = Frames<WK>(whole, Key(bp, "frame"), rate, clip, [&](const json& f, const std::string& fp, WK& k) {
                    k.t = Transform(f, fp);
                    k.clockwise = Int(f, fp, "tweenRotate", 0);
                });
                for (const auto& k : wk) {
                    TK t;
                    // Copies just the shared timing and tween part, leaving the value fields to
                    // the next lines.
                    static_cast<SkFrame&>(t) = k;
                    t.x = k.t.x, t.y = k.t.y;
                    tl.translate.push_back(t);
                    RK r;
                    static_cast<SkFrame&>(r) = k;
                    // Rotation is the turn of the x axis, and skew what the y axis turns beyond
                    // it: skY = 30 with skX = 40 gives a rotation of 30 and a skew of 10.
                    r.rotate = k.t.skY, r.skew = k.t.skX - k.t.skY, r.clockwise = k.clockwise;
                    tl.rotate.push_back(r);
                    SK s;
                    static_cast<SkFrame&>(s) = k;
                    s.x = k.t.scX, s.y = k.t.scY;
                    tl.scale.push_back(s);
                }
            }
            // Unwrap the rotation keys: each step turns the short way unless `clockwise` asks
            // for turns in one direction.
            for (size_t k = 1; k < tl.rotate.size(); ++k) {
                // The earlier key is already unwrapped, so the angles may grow past 360 along the
                // list. Its `clockwise` governs the step that leaves it.
                const auto& prev = tl.rotate[k - 1];
                // Reduces the step to more than -180 and at most 180. From 170 to -170 the
                // difference is -340, which becomes 20, so the key is rewritten as 190.
                float dlt = std::fmod(tl.rotate[k].rotate - prev.rotate, 360.0f);
                if (dlt > 180) dlt -= 360;
                if (dlt <= -180) dlt += 360;
                // Makes the step positive and adds a full turn for each count above 1. A short way
                // of -20 becomes 340 with 1 and 700 with 2; negative counts mirror this.
                if (prev.clockwise > 0) {
                    if (dlt < 0) dlt += 360;
                    dlt += 360.0f * float(prev.clockwise - 1);
                } else if (prev.clockwise < 0) {
                    if (dlt > 0) dlt -= 360;
                    dlt -= 360.0f * float(-prev.clockwise - 1);
                }
                // After this, plain interpolation between neighbouring keys turns the intended
                // way, with no wrapping left to do.
                tl.rotate[k].rotate = prev.rotate + dlt;
            }
            an.bones.push_back(std::move(tl));
        }

        const json& slots = Arr(a, p, "slot");
        for (size_t i = 0; i < slots.size(); ++i) {
            const std::string sp = Idx(Key(p, "slot"), i);
            NeedObj(slots[i], sp);
            SkSlotTimeline tl;
            const std::string name = Str(slots[i], sp, "name", true);
            tl.slot = arm.FindSlot(name);
            if (tl.slot < 0) Fail(Key(sp, "name"), "names no slot: \"" + name + "\"");
            // Taken from the default skin, so a display key must fit that skin, whatever the named
            // skins hold.
            const int displays = int(arm.skin[size_t(tl.slot)].displays.size());
            using DK = SkSlotTimeline::DisplayKey;
            using CK = SkSlotTimeline::ColorKey;
            auto readDisplay = [&](const json& f, const std::string& fp, DK& k) {
                // Serves both layouts, which keep the number under different keys. -1 stands for
                // no display and is the lowest value allowed.
                k.value = Int(f, fp, f.contains("displayIndex") ? "displayIndex" : "value", 0);
                if (k.value < -1 || k.value >= displays) Fail(fp, "shows display " + std::to_string(k.value) + " of " + std::to_string(displays));
            };
            tl.display = Frames<DK>(Arr(slots[i], sp, "displayFrame"), Key(sp, "displayFrame"), rate, clip, readDisplay);
            tl.color = Frames<CK>(Arr(slots[i], sp, "colorFrame"), Key(sp, "colorFrame"), rate, clip, [&](const json& f, const std::string& fp, CK& k) {
                // A key without a colour keeps the default one of a new key; it does not repeat
                // the colour of the key before.
                if (const json* v = Obj(f, fp, "value")) k.value = Colour(*v, Key(fp, "value"));
            });
            const json& whole = Arr(slots[i], sp, "frame");
            if (!whole.empty()) {
                // The older list holds display and colour in one frame, so it is walked twice,
                // once for each kind of key, with the same timing.
                auto dk = Frames<DK>(whole, Key(sp, "frame"), rate, clip, readDisplay);
                auto ck = Frames<CK>(whole, Key(sp, "frame"), rate, clip, [&](const json& f, const std::string& fp, CK& k) {
                    if (const json* v = Obj(f, fp, "color")) k.value = Colour(*v, Key(fp, "color"));
                });
                for (auto& k : dk) k.tween = {};  // display changes never tween
                tl.display.insert(tl.display.end(), dk.begin(), dk.end());
                tl.color.insert(tl.color.end(), ck.begin(), ck.end());
            }
            an.slots.push_back(std::move(tl));
        }

        // Both keys hold deform lists of the same form, and a clip may use either or both.
        for (const char* key : {"ffd", "mesh"}) {
            const json& ffd = Arr(a, p, key);
            for (size_t i = 0; i < ffd.size(); ++i) {
                const std::string fp = Idx(Key(p, key), i);
                NeedObj(ffd[i], fp);
                SkDeformTimeline tl;
                const std::string slotName = Str(ffd[i], fp, "slot", true);
                tl.slot = arm.FindSlot(slotName);
                if (tl.slot < 0) Fail(Key(fp, "slot"), "names no slot: \"" + slotName + "\"");
                const std::string mesh = Str(ffd[i], fp, "name", true);
                const auto& ds = arm.skin[size_t(tl.slot)].displays;
                // -1 marks that nothing was found. The search compares name and path and does not
                // stop at a hit, so the last matching mesh of the slot wins.
                tl.display = -1;
                for (size_t k = 0; k < ds.size(); ++k)
                    if (ds[k].type == SkDisplayType::Mesh && (ds[k].name == mesh || ds[k].path == mesh)) tl.display = int(k);
                if (tl.display < 0) Fail(Key(fp, "name"), "names no mesh of slot \"" + slotName + "\": \"" + mesh + "\"");
                const auto& md = ds[size_t(tl.display)];
                // A weighted mesh is moved in its bones' spaces, with two values for each bone of
                // each vertex: one vertex tied to two bones has 4 values, an unweighted one has 2.
                const size_t count = md.weighted ? md.boneVertices.size() : md.vertices.size();
                using K = SkDeformTimeline::Key;
                tl.keys = Frames<K>(Arr(ffd[i], fp, "frame"), Key(fp, "frame"), rate, clip, [&](const json& f, const std::string& kp, K& k) {
                    const int off = Int(f, kp, "offset", 0);
                    const auto v = Floats(f, kp, "vertices");
                    if (off < 0 || size_t(off) + v.size() > count)
                        Fail(Key(kp, "vertices"), "moves " + std::to_string(v.size()) + " values from " + std::to_string(off) + " of a mesh of " + std::to_string(count));
                    // Fills each key up to the full length, so that two keys can be blended value
                    // by value. In a mesh of 8 values, an offset of 2 with 5, 6 gives 0, 0, 5, 6,
                    // 0, 0, 0, 0.
                    k.offsets.assign(count, 0);
                    std::copy(v.begin(), v.end(), k.offsets.begin() + off);
                });
                an.deforms.push_back(std::move(tl));
            }
        }

        if (const json* z = Obj(a, p, "zOrder")) {
            const std::string zp = Key(p, "zOrder");
            const int n = int(arm.slots.size());
            an.zOrder = Frames<SkZOrderKey>(Arr(*z, zp, "frame"), Key(zp, "frame"), rate, clip, [&](const json& f, const std::string& fp, SkZOrderKey& k) {
                const auto z = Ints(f, fp, "zOrder");
                // A key without pairs keeps an empty `order`, which is not the same as a full list
                // in setup order; a reader of the keys must be ready for it.
                if (z.empty()) return;
                if (z.size() % 2) Fail(Key(fp, "zOrder"), "must list slot, offset pairs");
                // Each pair moves a slot by an offset from its setup position; the others fill
                // the remaining places in setup order.
                std::vector<int> order(size_t(n), -1), unchanged;
                // `src` walks once through the slots in setup order, collecting those no pair
                // names. That is why the pairs may not go back to a lower slot.
                size_t src = 0;
                for (size_t q = 0; q < z.size(); q += 2) {
                    const int s = z[q], off = z[q + 1];
                    if (s < 0 || s >= n || (q && s < z[q - 2])) Fail(Idx(Key(fp, "zOrder"), q), "names slot " + std::to_string(s) + " of " + std::to_string(n) + " (or out of order)");
                    while (int(src) < s) unchanged.push_back(int(src++));
                    ++src;
                    // The offset counts from the slot's setup place, not from where earlier pairs
                    // left things. Two slots sent to one place are refused, as one of them would
                    // be lost.
                    const int to = s + off;
                    if (to < 0 || to >= n || order[size_t(to)] != -1) Fail(Idx(Key(fp, "zOrder"), q + 1), "moves slot " + std::to_string(s) + " outside the list or onto another");
                    order[size_t(to)] = s;
                }
                while (int(src) < n) unchanged.push_back(int(src++));
                // Fills the gaps from the back. With four slots and the pair 0, 2, slot 0 takes
                // place 2, the others 1, 2, 3 fill the rest, and the order becomes 1, 2, 0, 3.
                for (int q = n - 1, u = int(unchanged.size()) - 1; q >= 0; --q)
                    if (order[size_t(q)] == -1) order[size_t(q)] = unchanged[size_t(u--)];
                k.order = std::move(order);
            });
        }
        return an;
    }

    // Reads the skeleton text into `d`, which must already hold its regions and atlas size.
    void ReadSkeleton(SkeletonData& d, std::string_view text) const {
        json j = json::parse(text, nullptr, false);
        if (j.is_discarded()) Fail("", "is not valid JSON");
        NeedObj(j, "");
        d.name_ = Str(j, "", "name", false);
        d.version_ = Str(j, "", "version", false);
        if (d.version_.empty()) Fail("version", "is missing");
        // Reads the leading number, so 5.5.1 counts as 5.5. Text that does not start with a number
        // gives 0 and fails the range check.
        const float ver = float(std::atof(d.version_.c_str()));
        if (ver < 4.5f || ver >= 6.0f) Fail("version", "\"" + d.version_ + "\" is not 4.5 to 5.5");
        d.frameRate_ = Num(j, "", "frameRate", 24);
        if (!(d.frameRate_ > 0)) Fail("frameRate", "must be positive");
        const json& arms = Arr(j, "", "armature");
        if (arms.empty()) Fail("armature", "lists no armature");
        std::vector<std::string> names;
        // The names of all armatures are gathered first, since a display in one may show another
        // that comes later in the file.
        for (size_t i = 0; i < arms.size(); ++i) {
            NeedObj(arms[i], Idx("armature", i));
            names.push_back(Str(arms[i], Idx("armature", i), "name", true));
            if (std::count(names.begin(), names.end(), names.back()) > 1) Fail(Key(Idx("armature", i), "name"), "\"" + names.back() + "\" is used twice");
        }
        // Sized once, before filling, so that the reference `arm` stays valid and the positions
        // match those in `names`.
        d.armatures_.resize(arms.size());
        for (size_t ai = 0; ai < arms.size(); ++ai) {
            const json& aj = arms[ai];
            const std::string ap = Idx("armature", ai);
            SkArmature& arm = d.armatures_[ai];
            arm.name = names[ai];
            // An armature may run at its own rate; this one, not the file's, turns its clips'
            // frames into seconds.
            arm.frameRate = Num(aj, ap, "frameRate", d.frameRate_);
            if (!(arm.frameRate > 0)) Fail(Key(ap, "frameRate"), "must be positive");

            const json& bones = Arr(aj, ap, "bone");
            // Parents may be listed after their children: place bones parent-first, and refuse
            // missing parents and cycles.
            std::vector<std::string> bn;
            std::vector<std::string> parentOf;
            for (size_t i = 0; i < bones.size(); ++i) {
                const std::string bp = Idx(Key(ap, "bone"), i);
                NeedObj(bones[i], bp);
                bn.push_back(Str(bones[i], bp, "name", true));
                if (std::count(bn.begin(), bn.end(), bn.back()) > 1) Fail(Key(bp, "name"), "\"" + bn.back() + "\" is used twice");
                parentOf.push_back(Str(bones[i], bp, "parent", false));
            }
            // State 0 is a bone not seen yet, 1 one whose ancestors are being followed, 2 one
            // already placed.
            std::vector<int> order, state(bones.size(), 0);
            std::function<void(size_t)> visit = [&](size_t i) {
                if (state[i] == 2) return;
                const std::string bp = Idx(Key(ap, "bone"), i);
                // Meeting a bone in state 1 again means the walk up through the parents has come
                // back to it, so no order could put each parent first.
                if (state[i] == 1) Fail(Key(bp, "parent"), "the bone \"" + bn[i] + "\" is its own ancestor");
                state[i] = 1;
                if (!parentOf[i].empty()) {
                    auto it = std::find(bn.begin(), bn.end(), parentOf[i]);
                    if (it == bn.end()) Fail(Key(bp, "parent"), "names no bone: \"" + parentOf[i] + "\"");
                    visit(size_t(it - bn.begin()));
                }
                state[i] = 2;
                // Added after its parent's visit has ended, so the parent stands before it. For a
                // list of "hand" (child of "arm") and "arm", the order becomes 1, 0.
                order.push_back(int(i));
            };
            for (size_t i = 0; i < bones.size(); ++i) visit(i);
            for (int i : order) {
                const std::string bp = Idx(Key(ap, "bone"), size_t(i));
                const json& b = bones[size_t(i)];
                SkBone bone;
                bone.name = bn[size_t(i)];
                // The parent was pushed in an earlier round, so the lookup succeeds and a parent's
                // index is lower than its child's. One pass from front to back can therefore work
                // out the bones.
                if (!parentOf[size_t(i)].empty()) bone.parent = arm.FindBone(parentOf[size_t(i)]);
                bone.transform = Transform(b, bp);
                bone.length = Num(b, bp, "length", 0);
                bone.inheritTranslation = Bool(b, bp, "inheritTranslation", true);
                bone.inheritRotation = Bool(b, bp, "inheritRotation", true);
                bone.inheritScale = Bool(b, bp, "inheritScale", true);
                bone.inheritReflection = Bool(b, bp, "inheritReflection", true);
                arm.bones.push_back(std::move(bone));
            }

            const json& slots = Arr(aj, ap, "slot");
            for (size_t i = 0; i < slots.size(); ++i) {
                const std::string sp = Idx(Key(ap, "slot"), i);
                NeedObj(slots[i], sp);
                SkSlot s;
                s.name = Str(slots[i], sp, "name", true);
                if (arm.FindSlot(s.name) >= 0) Fail(Key(sp, "name"), "\"" + s.name + "\" is used twice");
                const std::string parent = Str(slots[i], sp, "parent", true);
                s.bone = arm.FindBone(parent);
                if (s.bone < 0) Fail(Key(sp, "parent"), "names no bone: \"" + parent + "\"");
                // The upper limit is not known yet, because the skins come later; the loop after
                // them checks it.
                s.displayIndex = Int(slots[i], sp, "displayIndex", 0);
                if (const json* c = Obj(slots[i], sp, "color")) s.color = Colour(*c, Key(sp, "color"));
                // A text other than the three below is no error and leaves the default blend.
                const std::string blend = Str(slots[i], sp, "blendMode", false);
                if (blend == "add") s.blend = SkBlend::Add;
                else if (blend == "multiply") s.blend = SkBlend::Multiply;
                else if (blend == "screen") s.blend = SkBlend::Screen;
                arm.slots.push_back(std::move(s));
            }

            const json& skins = Arr(aj, ap, "skin");
            // Gives each slot an entry even when no skin is listed, so indexing the skin by slot
            // stays valid.
            arm.skin.assign(arm.slots.size(), {});
            bool haveDefault = false;
            std::string firstNamed;
            for (size_t i = 0; i < skins.size(); ++i) {
                const std::string kp = Idx(Key(ap, "skin"), i);
                NeedObj(skins[i], kp);
                const std::string name = Str(skins[i], kp, "name", false);
                auto displays = Skin(skins[i], kp, arm, d, names);
                if (name.empty() || name == "default") {
                    arm.skin = std::move(displays);
                    haveDefault = true;
                } else {
                    if (arm.namedSkins.count(name)) Fail(Key(kp, "name"), "\"" + name + "\" is used twice");
                    // Remembers which skin came first in the file, because the map does not keep
                    // that order.
                    if (firstNamed.empty()) firstNamed = name;
                    arm.namedSkins[name] = std::move(displays);
                }
            }
            // Without an unnamed or "default" skin the first skin listed is the default.
            if (!haveDefault && !firstNamed.empty()) arm.skin = arm.namedSkins[firstNamed];
            for (size_t i = 0; i < arm.slots.size(); ++i) {
                const int n = int(arm.skin[i].displays.size());
                // The lower limit of one lets a slot without displays keep the default index 0,
                // which the next line turns into -1. With no displays, 1 is refused.
                if (arm.slots[i].displayIndex < -1 || arm.slots[i].displayIndex >= std::max(n, 1))
                    Fail(Key(Idx(Key(ap, "slot"), i), "displayIndex"), "shows display " + std::to_string(arm.slots[i].displayIndex) + " of " + std::to_string(n));
                if (n == 0) arm.slots[i].displayIndex = -1;
            }

            const json& iks = Arr(aj, ap, "ik");
            for (size_t i = 0; i < iks.size(); ++i) {
                const std::string ip = Idx(Key(ap, "ik"), i);
                NeedObj(iks[i], ip);
                SkIk ik;
                ik.name = Str(iks[i], ip, "name", false);
                const std::string bone = Str(iks[i], ip, "bone", true), target = Str(iks[i], ip, "target", true);
                ik.bone = arm.FindBone(bone);
                if (ik.bone < 0) Fail(Key(ip, "bone"), "names no bone: \"" + bone + "\"");
                ik.target = arm.FindBone(target);
                if (ik.target < 0) Fail(Key(ip, "target"), "names no bone: \"" + target + "\"");
                ik.chain = Int(iks[i], ip, "chain", 0);
                if (ik.chain < 0 || ik.chain > 1) Fail(Key(ip, "chain"), "must be 0 or 1");
                // A chain of 1 brings in the bone's parent as well, so a root bone cannot have
                // one.
                if (ik.chain == 1 && arm.bones[size_t(ik.bone)].parent < 0) Fail(Key(ip, "chain"), "the bone \"" + bone + "\" has no parent");
                ik.bendPositive = Bool(iks[i], ip, "bendPositive", true);
                ik.weight = Num(iks[i], ip, "weight", 1);
                arm.iks.push_back(std::move(ik));
            }

            const json& anims = Arr(aj, ap, "animation");
            for (size_t i = 0; i < anims.size(); ++i) {
                const std::string np = Idx(Key(ap, "animation"), i);
                SkAnimation an = Animation(anims[i], np, arm, arm.frameRate);
                // Checked before the clip is added, or it would find itself.
                if (arm.FindAnimation(an.name)) Fail(Key(np, "name"), "\"" + an.name + "\" is used twice");
                arm.animations.push_back(std::move(an));
            }
            const json& acts = Arr(aj, ap, "defaultActions");
            // Stops at the first action that names a clip; actions without that text are passed
            // over.
            for (size_t i = 0; i < acts.size() && arm.defaultAnimation.empty(); ++i) {
                NeedObj(acts[i], Idx(Key(ap, "defaultActions"), i));
                arm.defaultAnimation = Str(acts[i], Idx(Key(ap, "defaultActions"), i), "gotoAndPlay", false);
            }
            // Gives an armature with clips a default even when the file states none.
            if (arm.defaultAnimation.empty() && !arm.animations.empty()) arm.defaultAnimation = arm.animations.front().name;
        }
        // Child armatures must not show themselves again further down.
        std::vector<int> state(d.armatures_.size(), 0);
        std::function<void(size_t)> visit = [&](size_t a) {
            if (state[a] == 2) return;
            if (state[a] == 1) Fail(Idx("armature", a), "the armature \"" + names[a] + "\" shows itself through its child armatures");
            state[a] = 1;
            const SkArmature& arm = d.armatures_[a];
            auto walk = [&](const std::vector<SkSkinSlot>& skin) {
                for (const auto& slot : skin)
                    for (const auto& dp : slot.displays)
                        if (dp.type == SkDisplayType::Armature) visit(size_t(dp.childArmature));
            };
            walk(arm.skin);
            // Named skins are walked too, so that choosing one later cannot close a loop the
            // default skin does not have.
            for (const auto& [n, skin] : arm.namedSkins) walk(skin);
            state[a] = 2;
        };
        for (size_t a = 0; a < d.armatures_.size(); ++a) visit(a);
        // The armature list was checked not to be empty, so there is a first name to fall back on.
        if (d.name_.empty()) d.name_ = names.front();
    }

private:
    std::string file_;
};

// Adds regions to the data already there, so a region name it already holds is refused as a
// duplicate.
void SkeletonData::ReadAtlas(std::string_view texJson, const std::string& file) { SkeletonReader(file).ReadAtlas(*this, texJson); }

std::shared_ptr<SkeletonData> SkeletonData::Parse(std::string_view skeJson, std::string_view texJson,
                                                  std::shared_ptr<Texture> texture, const std::string& file) {
    auto d = std::make_shared<SkeletonData>();
    std::string texFile = file;
    // The name serves error messages alone: errors in the atlas of hero_ske.json are reported for
    // hero_tex.json. The 9 is the length of the ending replaced; other names stay as they are.
    if (auto pos = texFile.rfind("_ske.json"); pos != std::string::npos) texFile.replace(pos, 9, "_tex.json");
    SkeletonReader(texFile).ReadAtlas(*d, texJson);
    d->texture_ = std::move(texture);
    // An atlas that does not state its full size takes it from the texture. This must happen
    // before the skeleton is read, because the displays divide by this size when they bake their
    // coordinates.
    if (d->texture_ && (d->atlasW_ <= 0 || d->atlasH_ <= 0)) {
        d->atlasW_ = float(d->texture_->width());
        d->atlasH_ = float(d->texture_->height());
    }
    SkeletonReader(file).ReadSkeleton(*d, skeJson);
    // Waits until the skeleton is read, which is what fills `name_`.
    d->SetName(d->name_);
    return d;
}

}  // namespace ash
