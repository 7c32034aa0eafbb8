/*
 * Maps extensionless resource paths to files under a root folder, decodes them and caches the
 * results. A request is first checked as a safe relative path, then matched against the files of
 * that name in its folder, and each chosen file goes through LoadFile, which consults the cache
 * before reading. Decoding can call back into Load for resources that the file refers to, so one
 * request may fill several cache entries.
 */
#include "engine/assets/builtin_resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/asset_decode.h"
#include "engine/assets/asset_path.h"
#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/device/paths.h"

namespace ash {
namespace {

namespace fs = std::filesystem;

struct Ext {
    std::string_view ext, type;
};
// Compound extensions first so that "x.template.json" is not read as a plain JSON text.
constexpr Ext kExts[] = {
    {".template.json", "Template"}, {".material.json", "Material"}, {".sprite.json", "Sprite"},
    {"_ske.json", "SkeletonData"}, {".anim.json", "ModelAnimation"}, {".mesh", "Mesh"}, {".png", "Texture"}, {".wav", "AudioClip"}, {".ogg", "AudioClip"},
    {".ttf", "Font"}, {".otf", "Font"}, {".txt", "TextAsset"}, {".bytes", "TextAsset"}, {".json", "TextAsset"},
    {".lua", "TextAsset"}, {".csv", "TextAsset"}, {".xml", "TextAsset"}, {".html", "TextAsset"},
};

const Ext* FindExt(std::string_view file) {
    // The first matching suffix wins, so a longer extension has to stand before any shorter one it
    // ends with. The strict size test refuses a file called just ".png", which would leave an
    // empty resource name.
    for (const auto& e : kExts)
        if (file.size() > e.ext.size() && file.substr(file.size() - e.ext.size()) == e.ext) return &e;
    return nullptr;
}

bool ReadWhole(const std::string& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = std::move(ss).str();
    // Tests the input stream and not ss, because inserting an empty buffer sets failbit on ss; an
    // empty file therefore counts as read, with empty bytes.
    return !in.bad();
}

}  // namespace

BuiltinResources& BuiltinResources::Instance() {
    static BuiltinResources r;
    return r;
}

void BuiltinResources::SetRoot(std::string root) {
    root_ = std::move(root);
    // Cache keys hold resource paths without the root, so entries from the old folder would
    // otherwise answer for the new one.
    cache_.clear();
}

std::string BuiltinResources::root() const { return root_.empty() ? Paths::dataPath : root_; }

std::string BuiltinResources::TypeOfFile(std::string_view fileName) {
    const Ext* e = FindExt(fileName);
    return e ? std::string(e->type) : std::string();
}

std::string BuiltinResources::StripExtension(std::string_view fileName) {
    const Ext* e = FindExt(fileName);
    return std::string(e ? fileName.substr(0, fileName.size() - e->ext.size()) : fileName);
}

// Splits the path at its last slash and lists that folder: "ConstUI/Logo" searches ConstUI for
// files whose name without the type extension is exactly "Logo". A folder that is missing or
// cannot be opened gives an empty list, not an exception.
std::vector<BuiltinResources::Candidate> BuiltinResources::Candidates(const std::string& path) const {
    std::vector<Candidate> out;
    auto slash = path.rfind('/');
    std::string folder = root() + (slash == std::string::npos ? "" : "/" + path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string file = it->path().filename().string();
        const Ext* e = FindExt(file);
        if (e && file.substr(0, file.size() - e->ext.size()) == base) out.push_back({it->path().string(), std::string(e->type)});
    }
    // Directory iteration order is unspecified; sorting makes the file that Load picks repeatable.
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.file < b.file; });
    return out;
}

std::shared_ptr<Asset> BuiltinResources::LoadFile(const std::string& path, const Candidate& c, std::string_view asType) {
    // The served type is part of the key because one PNG can be cached both as a Texture and as a
    // Sprite.
    auto key = std::make_pair(path, std::string(asType));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    std::shared_ptr<Asset> asset;
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (asType == "Sprite" && c.type == "Texture") {
        // Going through LoadFile again puts the texture in the cache under its own type, so the
        // sprite and direct texture requests share one object.
        if (auto tex = std::dynamic_pointer_cast<Texture>(LoadFile(path, c, "Texture"))) {
            asset = Sprite::Create(tex);
            asset->SetName(name);
        }
    } else {
        std::string bytes, why;
        if (!ReadWhole(c.file, bytes)) {
            Log::Error("built-in resource " + path + ": cannot read " + c.file);
            return nullptr;
        }
        std::string folder = path.rfind('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
        // For "Material/SpriteDefault" the folder is "Material/", so a reference to "Noise" loads
        // "Material/Noise", while "ConstUI/Logo" is taken from the root. Either way Load checks
        // the path.
        AssetLookup neighbours = [this, folder](const std::string& n, std::string_view t) {
            std::vector<std::shared_ptr<Asset>> out;
            // A neighbour is named by its resource path, or by its name in the same folder.
            std::string p = n.find('/') == std::string::npos ? folder + n : n;
            if (auto a = Load(p, t)) out.push_back(std::move(a));
            return out;
        };
        asset = DecodeAsset(c.type, name, std::move(bytes), neighbours, &why);
        if (!asset) {
            Log::Error("built-in resource " + path + " does not decode: " + why);
            // Failures are not cached, so the next request reads the file again.
            return nullptr;
        }
    }
    if (asset) cache_.emplace(std::move(key), asset);
    return asset;
}

std::shared_ptr<Asset> BuiltinResources::Load(std::string_view pathView, std::string_view type) {
    std::string path(pathView), why;
    if (!IsSafeRelativePath(path, &why)) {
        Log::Error("built-in resource \"" + path + "\" refused: " + why);
        return nullptr;
    }
    for (const auto& c : Candidates(path)) {
        // The first match in file name order decides; if it does not decode, the result is null
        // and later candidates are not tried.
        if (type.empty() || c.type == type) return LoadFile(path, c, c.type);
        if (type == "Sprite" && c.type == "Texture") return LoadFile(path, c, "Sprite");
    }
    return nullptr;
}

std::vector<std::shared_ptr<Asset>> BuiltinResources::LoadAll(std::string_view pathView, std::string_view type) {
    std::vector<std::shared_ptr<Asset>> out;
    std::string path(pathView), why;
    if (!IsSafeRelativePath(path, &why)) {
        Log::Error("built-in resource \"" + path + "\" refused: " + why);
        return out;
    }
    auto take = [&](const std::string& p, const Candidate& c) {
        std::string as = c.type;
        if (type == "Sprite" && c.type == "Texture") as = "Sprite";
        else if (!type.empty() && c.type != type) return;
        if (auto a = LoadFile(p, c, as)) out.push_back(std::move(a));
    };
    for (const auto& c : Candidates(path)) take(path, c);
    std::error_code ec;
    std::string folder = root() + "/" + path;
    if (fs::is_directory(folder, ec)) {
        std::vector<std::string> files;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && FindExt(it->path().filename().string()))
                files.push_back(it->path().filename().string());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            const Ext* e = FindExt(f);
            // Rebuilds the path that Load would be given, so "ConstUI" with Logo.png uses
            // "ConstUI/Logo" and shares its cache entry.
            take(path + "/" + StripExtension(f), Candidate{folder + "/" + f, std::string(e->type)});
        }
    }
    return out;
}

std::optional<std::string> BuiltinResources::ReadText(std::string_view path) {
    // Asks for TextAsset by type, so a path that has just an image gives nullopt.
    auto t = Load<TextAsset>(path);
    if (!t) return std::nullopt;
    return t->bytes();
}

void BuiltinResources::Clear() { cache_.clear(); }

}  // namespace ash
