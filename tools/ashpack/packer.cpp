/*
 * Turns a content source folder into zip bundles, a manifest bundle and files.txt. The planning
 * functions gather every bundle into one map keyed by bundle path; Pack then resolves dependencies
 * and test-decodes the assets, and only after that writes, so a broken asset or dependency stops
 * the run before any output. Bundles are written first, then the manifest that lists them, then
 * files.txt with their hashes and sizes, then the server extras. Sorted file lists and maps plus
 * fixed zip time stamps keep the bytes repeatable. The helpers report failure by throwing
 * PackError with the file to blame.
 */
#include "packer.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/hash.h"
#include "base/app_const.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_decode.h"
#include "engine/assets/asset_path.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/bundle_manifest.h"
#include "engine/assets/template_asset.h"
#include "engine/core/file_util.h"
#include "engine/scene3d/gltf_model.h"
#include "models/studio_model.h"
#include "resources/bundle_names.h"

namespace ashpack {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Ashframe::ToLowerAscii;

constexpr const char* kExt = Ashframe::AppConst::ExtName;

// One asset on its way into a bundle. Within a bundle the pair of name and type must be unique,
// and so must the entry; AddAsset enforces both.
struct SourceAsset {
    std::string name, type, entry;  // as written to the index
    std::string file;               // the source file ("" for generated entries)
    std::string bytes;
};

// A bundle collected in memory before anything is written. The order of its assets becomes the
// order of the archive entries, so it has to be the same on every run.
struct BundlePlan {
    std::string name;  // full bundle path
    std::string origin;  // the folder or file that defines it, for messages
    std::vector<SourceAsset> assets;
    // Full bundle paths. The set merges a dependency that is both listed in bundle.json and named
    // by a template, and hands them to the manifest in sorted order.
    std::set<std::string> dependencies;
    // Set for bundles made from lua/ only. Pack enciphers no others, and PlanScriptBundles uses it
    // to detect a clash with an asset bundle.
    bool script = false;
};

std::string ReadFile(const fs::path& p) {
    std::string error;
    std::optional<std::string> bytes = ash::ReadFile(p.string(), &error);
    if (!bytes) throw PackError(p.string(), "cannot be read: " + error);
    return std::move(*bytes);
}

// Creates the parent folders first, because bundle paths may contain slashes and so name
// subfolders of the output that do not exist yet.
void WriteFileAtomic(const fs::path& p, std::string_view bytes) {
    std::string error;
    if (!ash::CreateDirectories(p.parent_path().string(), &error))
        throw PackError(p.parent_path().string(), "cannot create the folder: " + error);
    if (!ash::WriteFileAtomic(p.string(), bytes, &error)) throw PackError(p.string(), "cannot be written: " + error);
}

// The names checked here become archive entries, index names or output paths, so each must pass as
// a relative path. `file` is the source the message blames and `what` says which kind of name it
// was.
void CheckName(const std::string& name, const std::string& file, const char* what) {
    std::string why;
    if (!ash::IsSafeRelativePath(name, &why)) throw PackError(file, std::string(what) + " \"" + name + "\" is refused: " + why);
}

// A deterministic zip: entries in the given order, fixed time stamps, no extra fields.
std::string BuildZip(const std::vector<std::pair<std::string, const std::string*>>& entries, const std::string& label) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!out) throw PackError(label, "cannot start the archive");
    // Takes a second reference to the buffer. zip_close gives up the archive's own reference, and
    // without this one the finished bytes would be gone before they are read back below.
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(out);
        throw PackError(label, std::string("cannot start the archive: ") + zip_error_strerror(&err));
    }
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the data with the caller, and libzip reads it only in
        // zip_close. The strings behind `entries` must therefore stay alive and unchanged until
        // then.
        zip_source_t* s = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
        zip_int64_t idx = s ? zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        // A successful add hands the source over to the archive; after a failed one it is still
        // ours to free. The error text is copied before zip_discard, which destroys the handle it
        // comes from.
        if (idx < 0) {
            if (s) zip_source_free(s);
            std::string why = zip_strerror(z);
            zip_discard(z);
            zip_source_free(out);
            throw PackError(label, "cannot add " + name + ": " + why);
        }
        // PNG and Ogg data is compressed already, so deflating it again would cost time for next
        // to no gain; those entries are stored as they are.
        bool packed = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".ogg"));
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), packed ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        // A DOS date keeps the day in the low five bits, the month from bit 5 and the years since
        // 1980 from bit 9, so (1 << 5) | 1 = 33 is 1 January of year 0. A current time here would
        // change the bundle's hash in files.txt on every run.
        zip_file_set_dostime(z, static_cast<zip_uint64_t>(idx), 0, (1 << 5) | 1, 0);  // 1980-01-01 00:00
    }
    // This is where entries are compressed and written. A failed close leaves the archive open, so
    // it must still be discarded.
    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        zip_source_free(out);
        throw PackError(label, "cannot finish the archive: " + why);
    }
    std::string bytes;
    zip_stat_t st;
    // Failing to stat, open or fully read the buffer leaves `bytes` empty, so the one check below
    // covers all three. A good archive cannot be empty here, since BundleBytes always adds the
    // index entry.
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        bytes.resize(static_cast<size_t>(st.size));
        zip_int64_t got = bytes.empty() ? 0 : zip_source_read(out, bytes.data(), bytes.size());
        zip_source_close(out);
        if (got != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
    }
    zip_source_free(out);
    if (bytes.empty()) throw PackError(label, "cannot read back the archive");
    return bytes;
}

// Puts a JSON index first, mapping each name and type to its entry, followed by the assets in plan
// order. The entry list only points at indexText and the plan's bytes; both outlive the BuildZip
// call.
std::string BundleBytes(const BundlePlan& b) {
    json index = json::array();
    for (const auto& a : b.assets) index.push_back({{"name", a.name}, {"type", a.type}, {"entry", a.entry}});
    std::string indexText = json{{"format", 1}, {"assets", index}}.dump(1);
    std::vector<std::pair<std::string, const std::string*>> entries{{ash::AssetBundle::kIndexEntry, &indexText}};
    for (const auto& a : b.assets) entries.emplace_back(a.entry, &a.bytes);
    return BuildZip(entries, b.origin);
}

// Walks the whole JSON tree, since references may sit at any depth. An object counts when it has
// an "asset" key and a text "bundle": {"asset": "Hero", "bundle": "ui/common"} adds "ui/common".
// The walk goes on inside a matching object, so nested references are found too.
void CollectBundleRefs(const json& v, std::set<std::string>& out) {
    if (v.is_object()) {
        if (v.contains("asset") && v.contains("bundle") && v["bundle"].is_string()) out.insert(v["bundle"].get<std::string>());
        for (const auto& [k, e] : v.items()) CollectBundleRefs(e, out);
    } else if (v.is_array()) {
        for (const auto& e : v) CollectBundleRefs(e, out);
    }
}

// The full bundle path a reference names, resolved as the client does; only bundles the
// content makes count.
std::optional<std::string> ResolveBundle(const std::string& ref, const std::map<std::string, BundlePlan>& plans) {
    std::vector<std::string> names;
    names.reserve(plans.size());
    for (const auto& [name, p] : plans) names.push_back(name);
    std::optional<std::string> n = Ashframe::BundleNames::Resolve(ref, names);
    if (n && !plans.count(*n)) return std::nullopt;
    return n;
}

// Decodes each asset and throws the result away; only a failure matters. The lookup and `decode`
// call each other, as an asset may need others of its bundle, which is why `decode` is declared
// before the lookup that captures it.
void Validate(const BundlePlan& b) {
    std::map<std::pair<std::string, std::string>, const SourceAsset*> byKey;
    for (const auto& a : b.assets) byKey[{a.name, a.type}] = &a;
    int depth = 0;
    std::function<std::shared_ptr<ash::Asset>(const SourceAsset&)> decode;
    // Searches this bundle only. An empty type matches any type, so one name can return several
    // assets, such as a texture and its sprite.
    ash::AssetLookup neighbours = [&](const std::string& name, std::string_view type) {
        std::vector<std::shared_ptr<ash::Asset>> out;
        if (depth > 8) return out;  // templates that reference each other
        for (const auto& a : b.assets)
            if (a.name == name && (type.empty() || a.type == type))
                if (auto d = decode(a)) out.push_back(std::move(d));
        return out;
    };
    decode = [&](const SourceAsset& a) {
        ++depth;
        std::string why;
        auto d = ash::DecodeAsset(a.type, a.name, a.bytes, neighbours, &why);
        --depth;
        if (!d) throw PackError(a.file.empty() ? b.origin : a.file, "the " + a.type + " \"" + a.name + "\" is not valid: " + why);
        return d;
    };
    for (const auto& a : b.assets) decode(a);
}

// Refuses two assets with the same name and type, which a lookup could not tell apart, and two
// with the same archive entry. The same name under different types is allowed, and the "each"
// sprites depend on that.
void AddAsset(BundlePlan& b, SourceAsset a) {
    for (const auto& other : b.assets) {
        if (other.name == a.name && other.type == a.type)
            throw PackError(a.file, "the " + a.type + " \"" + a.name + "\" is also defined by " +
                                        (other.file.empty() ? b.origin : other.file));
        if (other.entry == a.entry) throw PackError(a.file, "the entry " + a.entry + " is written twice");
    }
    b.assets.push_back(std::move(a));
}

// Makes one bundle of each folder below `root` that holds a bundle.json. A missing root adds
// nothing and is no error, so content may consist of scripts alone.
void PlanAssetBundles(const fs::path& root, std::map<std::string, BundlePlan>& plans) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    // All bundle folders must be known before any files are assigned, because a file belongs to
    // the nearest one above it.
    std::set<fs::path> bundleDirs;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().filename() == "bundle.json") bundleDirs.insert(it->path().parent_path());
    // A failed step turns the iterator into the end iterator, so the loop simply stops and the
    // error has to be picked up here.
    if (ec) throw PackError(root.string(), "cannot be listed: " + ec.message());

    for (const auto& dir : bundleDirs) {
        std::string rel = fs::relative(dir, root).generic_string();
        CheckName(rel, dir.string(), "the bundle folder");
        BundlePlan b;
        // Lower-casing lets folders "UI/Main" and "ui/main" on a case-sensitive disk yield the
        // same bundle name, which the check below refuses.
        b.name = ToLowerAscii(rel) + kExt;
        b.origin = (dir / "bundle.json").string();
        if (plans.count(b.name)) throw PackError(dir.string(), "another folder also makes the bundle " + b.name);
        json cfg = json::parse(ReadFile(dir / "bundle.json"), nullptr, false);
        if (cfg.is_discarded() || !cfg.is_object()) throw PackError(b.origin, "is not a JSON object");
        for (const auto& d : cfg.value("dependencies", json::array())) {
            if (!d.is_string()) throw PackError(b.origin, "a dependency is not text");
            // Dependencies get the same form as bundle names, lower case with the extension, so
            // they can be compared directly. Whether the bundle exists is checked in Pack, once
            // all plans are known.
            std::string dep = ToLowerAscii(d.get<std::string>());
            if (!dep.ends_with(kExt)) dep += kExt;
            CheckName(dep, b.origin, "the dependency");
            b.dependencies.insert(dep);
        }
        const bool spriteEach = cfg.value("sprites", "") == "each";
        const bool studioModels = cfg.value("models", "") == "studio";

        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            // Files of a nested bundle folder belong to that bundle.
            fs::path owner = it->path().parent_path();
            while (owner != dir && !bundleDirs.count(owner)) owner = owner.parent_path();
            // With a bundle.json in both a/ and a/b/, the file a/b/c/x.png climbs to a/b, so
            // bundle a skips it and bundle a/b takes it. bundle.json itself is configuration and
            // is not packed.
            if (owner != dir || it->path().filename() == "bundle.json") continue;
            files.push_back(it->path());
        }
        // Directory order depends on the file system; sorting fixes the entry order and with it
        // the bundle's bytes.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::string inBundle = fs::relative(f, dir).generic_string();
            CheckName(inBundle, f.string(), "the file");
            std::string fileName = f.filename().string();
            const std::string ext = ToLowerAscii(f.extension().string());
            if (ext == ".bin") continue;  // a glTF model's buffer, read with the model
            if (ext == ".gltf" || ext == ".glb") {
                // A model becomes its meshes, materials, textures, animations and a template.
                ash::ModelData model;
                std::string why;
                if (!ash::LoadGltf(f.string(), f.stem().string(), model, &why))
                    throw PackError(f.string(), "is not a glTF model the client reads: " + why);
                if (studioModels) PrepareStudioModel(model);
                const std::string folder = fs::path(inBundle).parent_path().generic_string();
                for (auto& m : ash::ModelAssetFiles(model)) {
                    SourceAsset s{m.name, m.type, "assets/" + (folder.empty() ? "" : folder + "/") + m.name + m.extension, f.string(),
                                  std::move(m.bytes)};
                    // The check above covered only the path of the model file, so the names
                    // produced from its contents are checked as well.
                    CheckName(s.name, f.string(), "the model asset name");
                    CheckName(s.entry, f.string(), "the model asset entry");
                    AddAsset(b, std::move(s));
                }
                continue;
            }
            std::string type = ash::BuiltinResources::TypeOfFile(fileName);
            // An unknown extension stops the packing instead of being skipped, so a stray file
            // cannot go missing from the bundle unnoticed.
            if (type.empty()) throw PackError(f.string(), "has an extension that is no asset type");
            SourceAsset a{ash::BuiltinResources::StripExtension(fileName), type, "assets/" + inBundle, f.string(), ReadFile(f)};
            // "hero_ske.json" is the skeleton data "hero_Data", the name the animation registry
            // loads; its "hero_tex.json" and "hero_tex.png" are the neighbours it is checked with.
            if (type == "SkeletonData") a.name += "_Data";
            CheckName(a.name, f.string(), "the asset name");
            if (spriteEach && type == "Texture") {
                // Adds a second asset with the texture's name but type Sprite: "icons/gold.png"
                // gives the entries "assets/icons/gold.png" and
                // "assets/icons/gold.png.sprite.json". It is built before `a` is moved, as it
                // reads a.name and a.entry.
                SourceAsset s{a.name, "Sprite", a.entry + ".sprite.json", f.string(), json{{"texture", a.name}}.dump()};
                AddAsset(b, std::move(a));
                AddAsset(b, std::move(s));
            } else {
                AddAsset(b, std::move(a));
            }
        }
        plans.emplace(b.name, std::move(b));
    }
}

// Groups the .lua files below `root` by the bundle their relative path maps to, so one bundle can
// hold many scripts. It must run after PlanAssetBundles: a clash shows as an existing plan that is
// not marked as a script bundle.
void PlanScriptBundles(const fs::path& root, std::map<std::string, BundlePlan>& plans) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".lua") files.push_back(it->path());
    if (ec) throw PackError(root.string(), "cannot be listed: " + ec.message());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::string rel = fs::relative(f, root).generic_string();
        CheckName(rel, f.string(), "the script");
        std::string key = Ashframe::BundleNames::ScriptBundleKey(rel);
        std::string bundle = Ashframe::BundleNames::BundleOfKey(key);
        // Indexing creates an empty plan for the bundle's first script, and the empty name is how
        // the next line recognises it.
        auto& b = plans[bundle];
        if (b.name.empty()) {
            b.name = bundle;
            b.origin = f.parent_path().string();
            b.script = true;
        } else if (!b.script) {
            throw PackError(f.string(), "its script bundle " + bundle + " is also made by " + b.origin);
        }
        std::string asset = Ashframe::BundleNames::ScriptAssetName(rel);
        // The entry keeps the script's path: "ui/main.lua" is stored as "lua/ui/main.lua.bytes".
        AddAsset(b, SourceAsset{asset, "TextAsset", "lua/" + rel + ".bytes", f.string(), ReadFile(f)});
    }
}

}  // namespace

void CheckBuiltin(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw PackError(folder, "is not a folder");
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && ash::BuiltinResources::TypeOfFile(it->path().filename().string()) == "SkeletonData")
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        // Neighbours are the files of the same folder, as the client finds them.
        const fs::path dir = f.parent_path();
        ash::AssetLookup neighbours = [&](const std::string& name, std::string_view type) {
            std::vector<std::shared_ptr<ash::Asset>> out;
            std::error_code e;
            for (fs::directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
                const std::string fn = it->path().filename().string();
                const std::string t = ash::BuiltinResources::TypeOfFile(fn);
                // Skeletons are passed over, so one cannot pull in itself or another while it is
                // being decoded. The remaining files must match by name without extension and,
                // when a type is given, by type.
                if (t.empty() || t == "SkeletonData" || ash::BuiltinResources::StripExtension(fn) != name || (!type.empty() && t != type)) continue;
                std::string why;
                // Neighbours are decoded with no lookup of their own, so the search goes one level
                // deep.
                auto a = ash::DecodeAsset(t, name, ReadFile(it->path()), nullptr, &why);
                if (!a) throw PackError(it->path().string(), "the " + t + " \"" + name + "\" is not valid: " + why);
                out.push_back(std::move(a));
            }
            return out;
        };
        const std::string name = ash::BuiltinResources::StripExtension(f.filename().string());
        std::string why;
        if (!ash::DecodeAsset("SkeletonData", name, ReadFile(f), neighbours, &why))
            throw PackError(f.string(), "the SkeletonData \"" + name + "\" is not valid: " + why);
    }
}

Result Pack(const Options& o) {
    const fs::path src(o.sourceDir);
    std::error_code ec;
    if (!fs::is_directory(src, ec)) throw PackError(o.sourceDir, "is not a folder");
    if (!o.builtinDir.empty()) CheckBuiltin(o.builtinDir);
    std::map<std::string, BundlePlan> plans;
    PlanAssetBundles(src / "bundles", plans);
    PlanScriptBundles(src / "lua", plans);
    if (plans.empty()) throw PackError(o.sourceDir, "holds no bundle (no bundles/**/bundle.json and no lua/**/*.lua)");

    // Dependencies: the listed ones and those that templates name.
    for (auto& [name, b] : plans) {
        for (const auto& a : b.assets) {
            if (a.type != "Template") continue;
            json t = json::parse(a.bytes, nullptr, false);
            std::set<std::string> refs;
            // A template that does not parse yields no references here; Validate is the step that
            // decodes it.
            if (!t.is_discarded()) CollectBundleRefs(t, refs);
            for (const auto& r : refs) {
                auto dep = ResolveBundle(r, plans);
                if (!dep) throw PackError(a.file, "names the bundle \"" + r + "\", which the content does not make");
                // A template may name its own bundle, which must not become a dependency on
                // itself.
                if (*dep != name) b.dependencies.insert(*dep);
            }
        }
        for (const auto& d : b.dependencies)
            if (!plans.count(d)) throw PackError(b.origin, "depends on " + d + ", which the content does not make");
        Validate(b);
    }

    // An unset list means the client's defaults, an empty one means no bundle at all. Entries are
    // lower-cased and then compared with the full bundle path, so an entry must match it whole,
    // including any extension.
    const std::vector<std::string> encrypt = o.encryptList ? *o.encryptList : Ashframe::BundleNames::DefaultEncryptBundleNames();
    auto enciphered = [&](const std::string& bundle) {
        for (const auto& e : encrypt)
            if (ToLowerAscii(e) == bundle) return true;
        return false;
    };

    const fs::path out(o.outDir);
    Result res;
    fs::path content = out;
    if (o.layout == Layout::Server) content = out / o.platform / "AssetBundles_2022_64";
    res.contentDir = content.string();

    std::vector<ash::AssetBundleManifest::Entry> manifest;
    std::vector<std::pair<std::string, std::string>> written;  // path, bytes (for files.txt)
    // The extra one is the manifest bundle: 12 planned bundles give 13 steps, and the last
    // progress call reports 13 of 13.
    const size_t total = plans.size() + 1;
    size_t done = 0;
    for (const auto& [name, b] : plans) {
        std::string bytes = BundleBytes(b);
        // Being on the list is not enough; an asset bundle named there is still written plain.
        if (b.script && enciphered(name)) {
            if (!o.cipher) throw PackError(b.origin, "the script bundle " + name + " must be enciphered, but no cipher settings were given");
            bytes = o.cipher->Seal(bytes);
            res.enciphered.push_back(name);
        }
        WriteFileAtomic(content / name, bytes);
        manifest.push_back({name, {b.dependencies.begin(), b.dependencies.end()}});
        // Hash and size are taken after sealing, so they describe the file as it lies on disk.
        // Joined with the path below, a line reads path|md5|size.
        written.emplace_back(name, Ashframe::Hash::Md5Hex(bytes) + "|" + std::to_string(bytes.size()));
        res.bundles.push_back(name);
        if (o.progress) o.progress(++done, total, name);
    }
    {
        auto m = ash::AssetBundleManifest::FromEntries(manifest);
        BundlePlan mb;
        mb.name = "StreamingAssets";
        mb.origin = (content / "StreamingAssets").string();
        // The manifest uses the same archive format as other bundles but is never enciphered. It
        // does not list itself, though files.txt does.
        mb.assets.push_back({"AssetBundleManifest", "AssetBundleManifest", "AssetBundleManifest.json", "", m->ToJson().dump(1)});
        std::string bytes = BundleBytes(mb);
        WriteFileAtomic(content / "StreamingAssets", bytes);
        written.emplace_back("StreamingAssets", Ashframe::Hash::Md5Hex(bytes) + "|" + std::to_string(bytes.size()));
        res.bundles.push_back("StreamingAssets");
        if (o.progress) o.progress(++done, total, "StreamingAssets");
    }
    // StreamingAssets was added last, but the comparison is by byte value, so its capital S puts
    // it ahead of lower-case names.
    std::sort(written.begin(), written.end());
    std::string files;
    for (const auto& [path, rest] : written) files += path + "|" + rest + "\n";
    // Written after every bundle it lists, so a run that fails earlier does not publish a list of
    // files it never wrote.
    WriteFileAtomic(content / "files.txt", files);

    if (o.layout == Layout::Server) {
        const fs::path platform = out / o.platform;
        std::string version = o.apkVersion;
        if (version.empty()) {
            fs::path v = src / "updateApk.txt";
            if (!fs::exists(v, ec))
                throw PackError(v.string(), "is missing: the server layout needs the version line (or --apk-version)");
            version = ReadFile(v);
            while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
        }
        // Only the two separators are checked: "1.0.100|35|game.apk" passes, while the size and
        // file name are taken as given.
        if (std::count(version.begin(), version.end(), '|') != 2)
            throw PackError("updateApk.txt", "the version line must be version|size|package file name, got \"" + version + "\"");
        WriteFileAtomic(platform / "Data" / "updateApk.txt", version);
        fs::create_directories(platform / "apk", ec);
        if (ec) throw PackError((platform / "apk").string(), "cannot create the folder: " + ec.message());
        for (const auto& apk : o.apkFiles) {
            fs::path p(apk);
            // Only the file name is kept, so "build/out/game.apk" lands as apk/game.apk, and a
            // later package of the same name replaces an earlier one.
            WriteFileAtomic(platform / "apk" / p.filename(), ReadFile(p));
        }
    }
    return res;
}

}  // namespace ashpack
