/*
 * Turns stored bytes into an asset by matching the type name to one decoder. DecodeAsset is the
 * entry point; the file-local decoders report bad input by throwing, and its single catch turns
 * the exception into nullptr plus a message. Sprites, materials, skeletons and templates also
 * reach other assets through the lookup callback, so decoding one asset can call back into
 * whatever supplies its neighbours. The asset's name is set last, once decoding has succeeded.
 */
#include "engine/assets/asset_decode.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/assets/asset_json.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/bundle_manifest.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/template_asset.h"
#include "engine/assets/texture.h"
#include "engine/scene3d/mesh.h"
#include "engine/scene3d/model_animation.h"
#include "engine/skeleton/skeleton_data.h"

namespace ash {
namespace {

using nlohmann::json;

json ParseJson(const std::string& bytes) { return ParseContentJson(bytes); }

// An absent key yields the default as it stands, without a check of its length against n. A key
// that is present must hold exactly n numbers: "pivot": [0.5] throws rather than being filled up.
std::vector<float> Floats(const json& j, const char* key, size_t n, std::vector<float> def) {
    auto it = j.find(key);
    if (it == j.end()) return def;
    if (!it->is_array() || it->size() != n) throw std::invalid_argument(std::string("\"") + key + "\" must list " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (const auto& v : *it) {
        if (!v.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" must list numbers");
        out.push_back(v.get<float>());
    }
    return out;
}

// Takes the first result that really is a Texture; null entries fail the cast and are passed over.
// An empty lookup function ends in the same exception as a texture that isn't found, so callers
// never receive null.
std::shared_ptr<Texture> FindTexture(const AssetLookup& neighbours, const std::string& name) {
    if (neighbours)
        for (auto& a : neighbours(name, Texture::kTypeName))
            if (auto t = std::dynamic_pointer_cast<Texture>(a)) return t;
    throw std::invalid_argument("the texture \"" + name + "\" is missing");
}

std::shared_ptr<Asset> DecodeSprite(const std::string& bytes, const AssetLookup& neighbours) {
    json j = ParseJson(bytes);
    if (!j.is_object() || !j.contains("texture") || !j["texture"].is_string())
        throw std::invalid_argument("a sprite needs \"texture\"");
    auto tex = FindTexture(neighbours, j["texture"].get<std::string>());
    // Without "rect" the sprite covers the whole texture: a 64x32 texture gives {0, 0, 64, 32}.
    // The texture therefore has to be found first.
    auto r = Floats(j, "rect", 4, {0, 0, float(tex->width()), float(tex->height())});
    // Touching the far edge is allowed. On a texture 64 wide, x 32 with width 32 passes because 64
    // is not greater than 64, while x 33 fails. Zero width or height is refused.
    if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || r[0] + r[2] > tex->width() || r[1] + r[3] > tex->height())
        throw std::invalid_argument("the sprite rectangle lies outside its texture");
    auto p = Floats(j, "pivot", 2, {0.5f, 0.5f});
    float ppu = j.value("pixelsPerUnit", 100.0f);
    // Written as a negated comparison so that NaN would be refused along with zero and negative
    // values.
    if (!(ppu > 0)) throw std::invalid_argument("\"pixelsPerUnit\" must be positive");
    auto b = Floats(j, "border", 4, {0, 0, 0, 0});
    return std::make_shared<Sprite>(tex, Rect{r[0], r[1], r[2], r[3]}, Vector2{p[0], p[1]}, ppu,
                                    Vector4{b[0], b[1], b[2], b[3]});
}

std::shared_ptr<Asset> DecodeMaterial(const std::string& bytes, const AssetLookup& neighbours) {
    json j = ParseJson(bytes);
    if (!j.is_object() || !j.contains("shader") || !j["shader"].is_string())
        throw std::invalid_argument("a material needs \"shader\"");
    auto m = std::make_shared<Material>(j["shader"].get<std::string>());
    m->renderQueue = j.value("renderQueue", -1);
    if (auto props = j.find("properties"); props != j.end()) {
        if (!props->is_object()) throw std::invalid_argument("\"properties\" must be an object");
        for (const auto& [name, v] : props->items()) {
            // Exactly one member is required, because the member's key is the kind and the code
            // below reads only the first one.
            if (!v.is_object() || v.size() != 1)
                throw std::invalid_argument("the property \"" + name + "\" must be {\"float\"|\"int\"|\"color\"|\"vector\"|\"texture\": value}");
            // Copy the key and bind the value through a named iterator: the items() proxy is a
            // temporary, and its key must not be read after it is gone.
            const auto first = v.begin();
            const std::string kind = first.key();
            const json& val = first.value();
            // "float" accepts whole numbers too, but "int" refuses 2.0. A known kind with the
            // wrong value type falls through to the last branch and throws.
            if (kind == "float" && val.is_number()) m->SetFloat(name, val.get<float>());
            else if (kind == "int" && val.is_number_integer()) m->SetInt(name, val.get<int32_t>());
            else if (kind == "color") {
                // Only a three-number list takes the short form, where alpha becomes 1: [1, 0, 0]
                // gives {1, 0, 0, 1}. Anything else must pass the four-number check, so a list of
                // two is reported as needing four.
                auto c = val.is_array() && val.size() == 3 ? Floats(v, "color", 3, {}) : Floats(v, "color", 4, {});
                m->SetColor(name, Color{c[0], c[1], c[2], c.size() == 4 ? c[3] : 1.0f});
            } else if (kind == "vector") {
                auto c = Floats(v, "vector", 4, {});
                m->SetVector(name, Vector4{c[0], c[1], c[2], c[3]});
            } else if (kind == "texture" && val.is_string()) m->SetTexture(name, FindTexture(neighbours, val.get<std::string>()));
            else throw std::invalid_argument("the property \"" + name + "\" has an unknown kind or a wrong value");
        }
    }
    return m;
}

std::shared_ptr<Asset> DecodeTemplate(const std::string& bytes, const AssetLookup& neighbours) {
    json j = ParseJson(bytes);
    if (!j.is_object()) throw std::invalid_argument("a template must be a JSON object");
    // Runs on the parsed JSON before a TemplateAsset is built from it, so an exception here ends
    // the decode early.
    TemplateAsset::CheckLimits(j);
    auto t = std::make_shared<TemplateAsset>(j);
    // The empty type asks for every asset of the referenced name, and each one found is attached.
    // A reference that finds nothing is skipped here, unlike a missing texture, which throws.
    if (neighbours)
        for (const auto& ref : TemplateAsset::LocalReferences(t->tree()))
            for (auto& a : neighbours(ref, ""))
                if (a) t->AddLocalAsset(std::move(a));
    return t;
}

// Skeleton data: the "_ske.json" bytes; its atlas is the neighbour text "<stem>_tex" (the
// "_tex.json"), where the stem is the asset name without "_Data", or else the data's own name,
// and the atlas image is the neighbour texture the atlas's imagePath names (without extension).
std::shared_ptr<Asset> DecodeSkeleton(const std::string& name, const std::string& bytes, const AssetLookup& neighbours) {
    std::string stem = name;
    // "Hero_Data" becomes "Hero", so the atlas sought first is "Hero_tex". A name that is just
    // "_Data" is kept, since cutting it would leave an empty stem.
    if (stem.size() > 5 && stem.ends_with("_Data")) stem.resize(stem.size() - 5);
    std::vector<std::string> tries{stem + "_tex"};
    {
        const json j = ParseContentJson(bytes);
        if (j.is_object() && j.contains("name") && j["name"].is_string()) tries.push_back(j["name"].get<std::string>() + "_tex");
    }
    std::shared_ptr<TextAsset> atlas;
    std::string atlasName;
    if (neighbours)
        for (const auto& t : tries) {
            // This break leaves only the inner loop; the check after it stops the outer one, so
            // the asset name's atlas wins over the one from the data's own name.
            for (auto& a : neighbours(t, TextAsset::kTypeName))
                if ((atlas = std::dynamic_pointer_cast<TextAsset>(a))) break;
            if (atlas) {
                atlasName = t;
                break;
            }
        }
    // Also reached when the lookup function is empty, which is why the texture search below can
    // call neighbours without testing it again.
    if (!atlas) throw std::invalid_argument("its atlas \"" + tries.front() + "\" (the _tex.json beside it) is missing");
    json tj = ParseContentJson(atlas->bytes());
    if (!tj.is_object()) throw std::invalid_argument("the atlas \"" + atlasName + "\" is not a JSON object");
    std::string image = tj.value("imagePath", std::string());
    // The folder goes before the extension, so a dot in a folder name can't cut the path short:
    // "v1.2/Hero.png" becomes "Hero.png", then "Hero".
    if (auto slash = image.find_last_of('/'); slash != std::string::npos) image = image.substr(slash + 1);
    if (auto dot = image.rfind('.'); dot != std::string::npos) image.resize(dot);
    // Covers a missing imagePath as well as one such as ".png" that has nothing before its dot.
    if (image.empty()) image = atlasName;
    std::shared_ptr<Texture> tex;
    for (auto& a : neighbours(image, Texture::kTypeName))
        if ((tex = std::dynamic_pointer_cast<Texture>(a))) break;
    if (!tex) throw std::invalid_argument("the atlas image \"" + image + "\" is missing");
    return SkeletonData::Parse(bytes, atlas->bytes(), tex, stem + "_ske.json");
}

}  // namespace

// IsKnownAssetType accepts exactly these names. A name added here also needs a branch in
// DecodeAsset, or its assets end in the unknown type error.
const std::vector<std::string>& AssetTypeNames() {
    static const std::vector<std::string> kNames{"Template", "Texture", "Sprite", "AudioClip", "Font",
                                                 "Material", "TextAsset", "SkeletonData", "AssetBundleManifest",
                                                 "Mesh", "ModelAnimation"};
    return kNames;
}

bool IsKnownAssetType(std::string_view type) {
    const auto& n = AssetTypeNames();
    return std::find(n.begin(), n.end(), type) != n.end();
}

// The bytes are taken by value so that the types that keep them can move them in; the others only
// read them.
std::shared_ptr<Asset> DecodeAsset(std::string_view type, const std::string& name, std::string bytes,
                                   const AssetLookup& neighbours, std::string* error) {
    std::shared_ptr<Asset> out;
    try {
        if (type == "TextAsset") {
            out = std::make_shared<TextAsset>(std::move(bytes));
        } else if (type == "Texture") {
            std::string why;
            out = Texture::DecodeOnFirstUse(std::move(bytes), &why);
            if (!out) throw std::invalid_argument("not a PNG image (" + why + ")");
        } else if (type == "Sprite") {
            out = DecodeSprite(bytes, neighbours);
        } else if (type == "AudioClip") {
            auto clip = std::make_shared<AudioClip>(std::move(bytes));
            // The format is known only once the clip exists, so the check follows construction,
            // and a refused clip is dropped with the exception.
            if (clip->format() == AudioFormat::Unknown) throw std::invalid_argument("neither WAV nor Ogg Vorbis");
            out = clip;
        } else if (type == "Font") {
            auto font = std::make_shared<Font>(std::move(bytes));
            if (!font->LooksValid()) throw std::invalid_argument("not a TrueType or OpenType font");
            out = font;
        } else if (type == "Material") {
            out = DecodeMaterial(bytes, neighbours);
        } else if (type == "Mesh") {
            std::string why;
            out = Mesh::Decode(bytes, &why);
            if (!out) throw std::invalid_argument(why);
        } else if (type == "ModelAnimation") {
            std::string why;
            out = ModelAnimation::Decode(bytes, &why);
            if (!out) throw std::invalid_argument(why);
        } else if (type == "SkeletonData") {
            out = DecodeSkeleton(name, bytes, neighbours);
        } else if (type == "Template") {
            out = DecodeTemplate(bytes, neighbours);
        } else if (type == "AssetBundleManifest") {
            out = AssetBundleManifest::Parse(bytes);
        } else {
            throw std::invalid_argument("unknown asset type \"" + std::string(type) + "\"");
        }
    } catch (const std::exception& e) {
        // Catching std::exception also covers the JSON library's own errors, such as a
        // "pixelsPerUnit" that is a string.
        if (error) *error = e.what();
        return nullptr;
    }
    out->SetName(name);
    return out;
}

}  // namespace ash
