#include "packer.h"

#include <zip.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/hash.h"
#include "base/app_const.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/assets/asset_decode.h"
#include "engine/assets/asset_json.h"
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

struct SourceAsset {
    std::string name, type, entry;  // as written to the index
    std::string file;               // the source file ("" for generated entries)
    std::string bytes;
};

struct BundlePlan {
    std::string name;  // full bundle path
    std::string origin;  // the folder or file that defines it, for messages
    std::vector<SourceAsset> assets;
    std::set<std::string> dependencies;
    bool script = false;
};

std::string ReadFile(const fs::path& p) {
    std::string error;
    std::optional<std::string> bytes = ash::ReadFile(p.string(), &error);
    if (!bytes) throw PackError(p.string(), "cannot be read: " + error);
    return std::move(*bytes);
}

void WriteFileAtomic(const fs::path& p, std::string_view bytes) {
    std::string error;
    if (!ash::CreateDirectories(p.parent_path().string(), &error))
        throw PackError(p.parent_path().string(), "cannot create the folder: " + error);
    if (!ash::WriteFileAtomic(p.string(), bytes, &error)) throw PackError(p.string(), "cannot be written: " + error);
}

bool Hidden(const fs::path& p, const fs::path& root) {
    for (const auto& part : fs::relative(p, root))
        if (!part.empty() && part.string().front() == '.' && part != "." && part != "..") return true;
    return false;
}

// The asset type and name of a file, its extension read case-insensitively ("Star.PNG" is the
// Texture "Star"); an empty type for an extension that is no asset type.
std::pair<std::string, std::string> TypeAndName(const std::string& fileName) {
    const std::string lower = ToLowerAscii(fileName);
    const std::string type = ash::BuiltinResources::TypeOfFile(lower);
    if (type.empty()) return {};
    return {type, fileName.substr(0, ash::BuiltinResources::StripExtension(lower).size())};
}

std::string AcceptedExtensions() {
    std::string out;
    for (const auto& [ext, type] : ash::BuiltinResources::Extensions()) out += (out.empty() ? "" : ", ") + ext + " (" + type + ")";
    return out;
}

// Parses JSON text; a syntax error names the line and column.
json ParseJson(const std::string& text, const std::string& file) {
    if (ash::JsonNestsDeeperThan(text, ash::kMaxJsonDepth))
        throw PackError(file, "nests arrays and objects deeper than " + std::to_string(ash::kMaxJsonDepth) + " levels");
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        if (const size_t at = what.find("parse error"); at != std::string::npos) what = what.substr(at);
        throw PackError(file, "is not valid JSON: " + what);
    }
}

void CheckName(const std::string& name, const std::string& file, const char* what) {
    std::string why;
    if (!ash::IsSafeRelativePath(name, &why)) throw PackError(file, std::string(what) + " \"" + name + "\" is refused: " + why);
}

// Names that become lines of files.txt: a "|" would split the line's fields, and a line feed,
// carriage return or other control character the line itself, so that every client refuses the
// manifest.
void CheckManifestName(const std::string& name, const std::string& file, const char* what) {
    for (unsigned char c : name) {
        if (c == '|') throw PackError(file, std::string(what) + " \"" + name + "\" is refused: \"|\" separates the fields of files.txt");
        if (c < 0x20 || c == 0x7f)
            throw PackError(file, std::string(what) + " \"" + name + "\" is refused: it holds a control character (" +
                                      std::to_string(c) + "), which cannot stand in a line of files.txt");
    }
}

// A deterministic zip: entries in the given order, fixed time stamps, no extra fields.
std::string BuildZip(const std::vector<std::pair<std::string, const std::string*>>& entries, const std::string& label) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!out) throw PackError(label, "cannot start the archive");
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    if (!z) {
        zip_source_free(out);
        throw PackError(label, std::string("cannot start the archive: ") + zip_error_strerror(&err));
    }
    for (const auto& [name, bytes] : entries) {
        zip_source_t* s = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
        zip_int64_t idx = s ? zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            if (s) zip_source_free(s);
            std::string why = zip_strerror(z);
            zip_discard(z);
            zip_source_free(out);
            throw PackError(label, "cannot add " + name + ": " + why);
        }
        bool packed = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".ogg"));
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), packed ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        zip_file_set_dostime(z, static_cast<zip_uint64_t>(idx), 0, (1 << 5) | 1, 0);  // 1980-01-01 00:00
    }
    if (zip_close(z) != 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        zip_source_free(out);
        throw PackError(label, "cannot finish the archive: " + why);
    }
    std::string bytes;
    zip_stat_t st;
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

std::string BundleBytes(const BundlePlan& b) {
    json index = json::array();
    for (const auto& a : b.assets) index.push_back({{"name", a.name}, {"type", a.type}, {"entry", a.entry}});
    std::string indexText = json{{"format", 1}, {"assets", index}}.dump(1);
    std::vector<std::pair<std::string, const std::string*>> entries{{ash::AssetBundle::kIndexEntry, &indexText}};
    for (const auto& a : b.assets) entries.emplace_back(a.entry, &a.bytes);
    return BuildZip(entries, b.origin);
}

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

void Validate(const BundlePlan& b) {
    std::map<std::pair<std::string, std::string>, const SourceAsset*> byKey;
    for (const auto& a : b.assets) byKey[{a.name, a.type}] = &a;
    int depth = 0;
    std::function<std::shared_ptr<ash::Asset>(const SourceAsset&)> decode;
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
        if (!d) {
            const std::string file = a.file.empty() ? b.origin : a.file;
            if (a.entry.ends_with(".json")) ParseJson(a.bytes, file);  // a syntax error, with line and column
            throw PackError(file, "the " + a.type + " \"" + a.name + "\" is not valid: " + why);
        }
        return d;
    };
    for (const auto& a : b.assets) decode(a);
}

void AddAsset(BundlePlan& b, SourceAsset a) {
    for (const auto& other : b.assets) {
        if (other.name == a.name && other.type == a.type)
            throw PackError(a.file, "the " + a.type + " \"" + a.name + "\" is also defined by " +
                                        (other.file.empty() ? b.origin : other.file));
        if (other.entry == a.entry) throw PackError(a.file, "the entry " + a.entry + " is written twice");
    }
    b.assets.push_back(std::move(a));
}

void PlanAssetBundles(const fs::path& root, std::map<std::string, BundlePlan>& plans, std::vector<std::string>& warnings) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    std::set<fs::path> bundleDirs;
    std::vector<fs::path> all;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        if (Hidden(it->path(), root)) {
            warnings.push_back(it->path().string() + ": a hidden file; skipped");
            continue;
        }
        all.push_back(it->path());
        if (it->path().filename() == "bundle.json") bundleDirs.insert(it->path().parent_path());
    }
    if (ec) throw PackError(root.string(), "cannot be listed: " + ec.message());
    // Files with no bundle.json in their folder or above it belong to no bundle.
    std::map<fs::path, size_t> dropped;
    for (const auto& f : all) {
        fs::path owner = f.parent_path();
        while (owner != root && !bundleDirs.count(owner)) owner = owner.parent_path();
        if (!bundleDirs.count(owner)) ++dropped[f.parent_path()];
    }
    for (const auto& [dir, n] : dropped)
        warnings.push_back(dir.string() + ": no bundle.json in this folder or above it; its " + std::to_string(n) +
                           " file(s) are not packed");

    for (const auto& dir : bundleDirs) {
        std::string rel = fs::relative(dir, root).generic_string();
        CheckName(rel, dir.string(), "the bundle folder");
        CheckManifestName(rel, dir.string(), "the bundle folder");
        BundlePlan b;
        b.name = ToLowerAscii(rel) + kExt;
        b.origin = (dir / "bundle.json").string();
        if (plans.count(b.name)) throw PackError(dir.string(), "another folder also makes the bundle " + b.name);
        json cfg = ParseJson(ReadFile(dir / "bundle.json"), b.origin);
        if (!cfg.is_object()) throw PackError(b.origin, "is not a JSON object");
        for (const auto& d : cfg.value("dependencies", json::array())) {
            if (!d.is_string()) throw PackError(b.origin, "a dependency is not text");
            std::string dep = ToLowerAscii(d.get<std::string>());
            if (!dep.ends_with(kExt)) dep += kExt;
            CheckName(dep, b.origin, "the dependency");
            b.dependencies.insert(dep);
        }
        const bool spriteEach = cfg.value("sprites", "") == "each";
        const bool studioModels = cfg.value("models", "") == "studio";

        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file() || Hidden(it->path(), root)) continue;
            // Files of a nested bundle folder belong to that bundle.
            fs::path owner = it->path().parent_path();
            while (owner != dir && !bundleDirs.count(owner)) owner = owner.parent_path();
            if (owner != dir || it->path().filename() == "bundle.json") continue;
            files.push_back(it->path());
        }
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
                    CheckName(s.name, f.string(), "the model asset name");
                    CheckName(s.entry, f.string(), "the model asset entry");
                    AddAsset(b, std::move(s));
                }
                continue;
            }
            const auto [type, assetName] = TypeAndName(f.filename().string());
            if (type.empty())
                throw PackError(f.string(), "has an extension that is no asset type; accepted: " + AcceptedExtensions());
            SourceAsset a{assetName, type, "assets/" + inBundle, f.string(), ReadFile(f)};
            // "hero_ske.json" is the skeleton data "hero_Data", the name the animation registry
            // loads; its "hero_tex.json" and "hero_tex.png" are the neighbours it is checked with.
            if (type == "SkeletonData") a.name += "_Data";
            CheckName(a.name, f.string(), "the asset name");
            if (spriteEach && type == "Texture") {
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

// Compiles a script with LuaJIT's parser (the client's), so a syntax error stops the pack with
// "file:line: message" instead of the client's first start.
void CompileScript(const fs::path& file, const std::string& text) {
    lua_State* L = luaL_newstate();
    if (!L) throw PackError(file.string(), "cannot start the Lua parser");
    const std::string chunk = "@" + file.string();
    const int status = luaL_loadbuffer(L, text.data(), text.size(), chunk.c_str());
    std::string error = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_close(L);
    if (status != 0) throw PackError(PackError::Located{}, file.string(), error.empty() ? file.string() + ": does not compile" : error);
}

void PlanScriptBundles(const fs::path& root, std::map<std::string, BundlePlan>& plans, std::vector<std::string>& warnings) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        if (Hidden(it->path(), root)) {
            warnings.push_back(it->path().string() + ": a hidden file; skipped");
            continue;
        }
        if (it->path().extension() != ".lua") {
            // require() looks for "<name>.lua" exactly: any other file here is never found.
            warnings.push_back(it->path().string() + ": not a .lua file; not packed");
            continue;
        }
        files.push_back(it->path());
    }
    if (ec) throw PackError(root.string(), "cannot be listed: " + ec.message());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::string rel = fs::relative(f, root).generic_string();
        CheckName(rel, f.string(), "the script");
        CheckManifestName(rel, f.string(), "the script");
        std::string key = Ashframe::BundleNames::ScriptBundleKey(rel);
        std::string bundle = Ashframe::BundleNames::BundleOfKey(key);
        auto& b = plans[bundle];
        if (b.name.empty()) {
            b.name = bundle;
            b.origin = f.parent_path().string();
            b.script = true;
            const auto& opened = Ashframe::BundleNames::DefaultEncryptBundleNames();
            if (std::none_of(opened.begin(), opened.end(), [&](const std::string& e) { return ToLowerAscii(e) == bundle; }))
                warnings.push_back(b.origin + ": the client opens no script bundle " + bundle +
                                   ", so these scripts are packed but never found; put them in a folder the client "
                                   "opens (docs/scripting.md, \"Where scripts come from\")");
        } else if (!b.script) {
            throw PackError(f.string(), "its script bundle " + bundle + " is also made by " + b.origin);
        }
        std::string asset = Ashframe::BundleNames::ScriptAssetName(rel);
        std::string text = ReadFile(f);
        CompileScript(f, text);
        AddAsset(b, SourceAsset{asset, "TextAsset", "lua/" + rel + ".bytes", f.string(), std::move(text)});
    }
}


// ---- template checks -----------------------------------------------------------------------------

// Fields that hold references read nothing through this: reference fields are checked against
// the template tree instead.
class NoRefs : public ash::FieldRefs {
public:
    json Write(const ash::Object*) const override { return nullptr; }
    ash::Object* Read(const json&) const override { return nullptr; }
};

// Checks a template against the client's component registry the way the client builds it:
// every component type is registered, every field is one of its type, every value is what the
// field takes (written into a scratch component of that type), every reference names an object
// (and component) of the template, and every asset reference names an asset of the template's
// bundle or of the bundle it names. A fault stops the pack with the file, the object path and
// the field.
class TemplateChecker {
public:
    TemplateChecker(const std::map<std::string, BundlePlan>& plans) : plans_(plans) {
        scratch_ = ash::SceneObject::Create("ashpack template check");
        scratch_->SetActive(false);  // components are made, never woken
    }
    ~TemplateChecker() {
        if (scratch_) ash::DestroyImmediate(scratch_);
    }

    void Check(const BundlePlan& b, const SourceAsset& a) {
        file_ = a.file.empty() ? b.origin : a.file;
        bundle_ = &b;
        root_ = ParseJson(a.bytes, file_);
        if (!root_.is_object()) throw PackError(file_, "a template must be a JSON object");
        ash::AssetRefScope scope([this](std::string_view bundle, std::string_view name, std::string_view type) {
            return Resolve(bundle, name, type);
        });
        Node(root_, root_.value("name", std::string("New Object")), true);
    }

private:
    [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
        throw PackError(file_, "object \"" + path + "\": " + what);
    }

    void Node(const json& j, const std::string& path, bool isRoot) {
        ash::SceneObject* probe = ash::SceneObject::Create("probe", scratch_);
        if (auto it = j.find("layer"); it != j.end() && it->is_string() && !probe->SetLayerByName(it->get<std::string>()))
            Fail(path, "unknown layer \"" + it->get<std::string>() + "\"");
        if (auto it = j.find("transform"); it != j.end()) {
            if (!it->is_object()) Fail(path, "\"transform\" must be an object");
            const ash::ComponentType* type = ash::ComponentRegistry::Instance().Find(ash::Transform::kTypeName);
            ash::Component* target = probe->transform();
            if (auto t = it->find("type"); t != it->end() && t->is_string() && *t != ash::Transform::kTypeName) {
                const ash::ComponentType* derived = ash::ComponentRegistry::Instance().Find(t->get<std::string>());
                if (!derived) Fail(path, "unknown transform type \"" + t->get<std::string>() + "\"");
                derived->create(*probe);
                type = derived;
                target = probe->transform();
            }
            for (auto f = it->begin(); f != it->end(); ++f)
                if (f.key() != "type" && f.key() != "euler") Field(path, *type, *target, f.key(), f.value());
        }
        if (auto it = j.find("components"); it != j.end()) {
            if (!it->is_array()) Fail(path, "\"components\" must be a list");
            for (const auto& cj : *it) Component(path, cj);
        }
        ash::DestroyImmediate(probe);
        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) Fail(path, "\"children\" must be a list");
            for (const auto& ch : *it) {
                if (!ch.is_object()) Fail(path, "a child is not an object");
                Node(ch, path + "/" + ch.value("name", std::string("New Object")), false);
            }
        }
        (void)isRoot;
    }

    void Component(const std::string& path, const json& cj) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) Fail(path, "a component has no \"type\"");
        const std::string typeName = cj["type"].get<std::string>();
        const ash::ComponentType* type = ash::ComponentRegistry::Instance().Find(typeName);
        if (!type || typeName == ash::Transform::kTypeName) {
            std::string known;
            for (const std::string& n : ash::ComponentRegistry::Instance().Names())
                if (n != ash::Transform::kTypeName) known += (known.empty() ? "" : ", ") + n;
            Fail(path, "unknown component type \"" + typeName + "\"; the client knows " + known);
        }
        ash::SceneObject* holder = ash::SceneObject::Create("probe", scratch_);
        ash::Component* c = type->create(*holder);
        if (auto it = cj.find("fields"); it != cj.end()) {
            if (!it->is_object()) Fail(path, "the fields of " + typeName + " must be an object");
            for (auto f = it->begin(); f != it->end(); ++f) Field(path, *type, *c, f.key(), f.value());
        }
        ash::DestroyImmediate(holder);
    }

    void Field(const std::string& path, const ash::ComponentType& type, ash::Component& c, const std::string& name,
               const json& value) {
        const ash::FieldInfo* f = type.FindField(name);
        if (!f) {
            std::string known;
            for (const auto& fi : type.fields) known += (known.empty() ? "" : ", ") + fi.name;
            Fail(path, "field \"" + name + "\" is no field of " + type.name + (known.empty() ? "" : "; its fields: " + known));
        }
        if (f->isReference) {
            Reference(path, type, name, value);
            return;
        }
        try {
            f->set(c, value, NoRefs());
        } catch (const std::exception& e) {
            Fail(path, "field \"" + name + "\" of " + type.name + ": " + e.what());
        }
    }

    // A reference (or a list of them): null or {"path": ..., "component"?: ...} naming an object
    // of this template.
    void Reference(const std::string& path, const ash::ComponentType& type, const std::string& name, const json& v) {
        if (v.is_array()) {
            for (const auto& e : v) Reference(path, type, name, e);
            return;
        }
        if (v.is_null()) return;
        const std::string where = "field \"" + name + "\" of " + type.name + ": ";
        if (!v.is_object() || !v.contains("path") || !v["path"].is_string())
            Fail(path, where + "a reference needs {\"path\": \"...\"}");
        const json* target = &root_;
        const std::string refPath = v["path"].get<std::string>();
        size_t start = 0;
        while (!refPath.empty() && start <= refPath.size()) {
            const size_t slash = std::min(refPath.find('/', start), refPath.size());
            const std::string part = refPath.substr(start, slash - start);
            const json* next = nullptr;
            if (auto ch = target->find("children"); ch != target->end() && ch->is_array())
                for (const auto& c : *ch)
                    if (c.is_object() && c.value("name", std::string("New Object")) == part) {
                        next = &c;
                        break;
                    }
            if (!next) Fail(path, where + "no object at path \"" + refPath + "\"");
            target = next;
            start = slash + 1;
        }
        if (!v.contains("component")) return;
        if (!v["component"].is_string()) Fail(path, where + "\"component\" must be a type name");
        const std::string want = v["component"].get<std::string>();
        if (want == ash::Transform::kTypeName) return;
        if (auto t = target->find("transform"); t != target->end() && t->is_object() && t->value("type", "") == want) return;
        if (auto cs = target->find("components"); cs != target->end() && cs->is_array())
            for (const auto& c : *cs)
                if (c.is_object() && c.value("type", "") == want) return;
        Fail(path, where + "no " + want + " on \"" + refPath + "\"");
    }

    std::shared_ptr<ash::Asset> Resolve(std::string_view bundle, std::string_view name, std::string_view type) {
        const BundlePlan* b = bundle_;
        if (!bundle.empty()) {
            auto full = ResolveBundle(std::string(bundle), plans_);
            if (!full) return nullptr;
            b = &plans_.at(*full);
        }
        const std::string key = b->name + "|" + std::string(name) + "|" + std::string(type);
        if (auto it = decoded_.find(key); it != decoded_.end()) return it->second;
        std::shared_ptr<ash::Asset> found;
        ash::AssetLookup lookup = [&](const std::string& n, std::string_view t) {
            std::vector<std::shared_ptr<ash::Asset>> out;
            if (auto a = Resolve(b == bundle_ ? "" : b->name, n, t)) out.push_back(std::move(a));
            return out;
        };
        for (const auto& a : b->assets)
            if (a.name == name && a.type == type && a.type != "Template") {
                std::string why;
                found = ash::DecodeAsset(a.type, a.name, a.bytes, lookup, &why);
                break;
            }
        decoded_[key] = found;
        return found;
    }

    const std::map<std::string, BundlePlan>& plans_;
    ash::World world_;
    ash::SceneObject* scratch_ = nullptr;
    std::string file_;
    const BundlePlan* bundle_ = nullptr;
    json root_;
    std::map<std::string, std::shared_ptr<ash::Asset>> decoded_;
};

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
                if (t.empty() || t == "SkeletonData" || ash::BuiltinResources::StripExtension(fn) != name || (!type.empty() && t != type)) continue;
                std::string why;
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

namespace {

// A short click: a 2 kHz tone falling off over 40 ms, 16-bit mono at 22050 Hz, as a WAV file.
std::string ClickWav() {
    constexpr int kRate = 22050, kSamples = kRate * 40 / 1000;
    std::string pcm;
    for (int i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = std::sin(2 * 3.14159265358979 * 2000 * t) * std::exp(-t * 90) * 0.6;
        const auto s16 = static_cast<int16_t>(v * 32767);
        pcm += static_cast<char>(s16 & 0xff);
        pcm += static_cast<char>((s16 >> 8) & 0xff);
    }
    auto le32 = [](uint32_t v) { return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    return "RIFF" + le32(static_cast<uint32_t>(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(kRate) +
           le32(kRate * 2) + le16(2) + le16(16) + "data" + le32(static_cast<uint32_t>(pcm.size())) + pcm;
}

}  // namespace

std::vector<std::string> InitSkeleton(const std::string& skeletonDir, const std::string& dir) {
    std::error_code ec;
    const fs::path to(dir), from(skeletonDir);
    if (fs::exists(to, ec) && !(fs::is_directory(to, ec) && fs::is_empty(to, ec)))
        throw PackError(dir, "exists and is not empty; --init writes a new game into a missing or empty folder");
    if (!fs::is_directory(from, ec)) throw PackError(skeletonDir, "the starting skeleton is missing");
    std::vector<std::string> written;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const fs::path rel = fs::relative(it->path(), from);
        WriteFileAtomic(to / rel, ReadFile(it->path()));
        written.push_back(rel.generic_string());
    }
    if (ec) throw PackError(skeletonDir, "cannot be listed: " + ec.message());
    WriteFileAtomic(to / "bundles/audio/UI_Click/UI_Click.wav", ClickWav());
    written.push_back("bundles/audio/UI_Click/UI_Click.wav");
    std::sort(written.begin(), written.end());
    return written;
}

Result Pack(const Options& o) {
    const fs::path src(o.sourceDir);
    std::error_code ec;
    if (!fs::is_directory(src, ec)) throw PackError(o.sourceDir, "is not a folder");
    if (!o.builtinDir.empty()) CheckBuiltin(o.builtinDir);
    {
        // An output inside the source would be packed by the next run.
        const fs::path from = fs::weakly_canonical(src, ec), to = fs::weakly_canonical(fs::path(o.outDir), ec);
        auto [a, b] = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
        if (a == from.end()) throw PackError(o.outDir, "is inside the source folder " + o.sourceDir + "; choose an output folder outside it");
    }
    std::map<std::string, BundlePlan> plans;
    Result res;
    PlanAssetBundles(src / "bundles", plans, res.warnings);
    PlanScriptBundles(src / "lua", plans, res.warnings);
    if (plans.empty()) throw PackError(o.sourceDir, "holds no bundle (no bundles/**/bundle.json and no lua/**/*.lua)");

    // Dependencies: the listed ones and those that templates name.
    for (auto& [name, b] : plans) {
        for (const auto& a : b.assets) {
            if (a.type != "Template") continue;
            // Read with the client's nesting limit: the walk below follows the data's depth.
            json t;
            try {
                t = ash::ParseContentJson(a.bytes);
            } catch (const std::invalid_argument& e) {
                throw PackError(a.file, "the Template \"" + a.name + "\" is not valid: " + e.what());
            }
            std::set<std::string> refs;
            CollectBundleRefs(t, refs);
            for (const auto& r : refs) {
                auto dep = ResolveBundle(r, plans);
                if (!dep) throw PackError(a.file, "names the bundle \"" + r + "\", which the content does not make");
                if (*dep != name) b.dependencies.insert(*dep);
            }
        }
        for (const auto& d : b.dependencies)
            if (!plans.count(d)) throw PackError(b.origin, "depends on " + d + ", which the content does not make");
        Validate(b);
    }
    {
        TemplateChecker check(plans);
        for (const auto& [name, b] : plans)
            for (const auto& a : b.assets)
                if (a.type == "Template") check.Check(b, a);
    }

    const std::vector<std::string> encrypt = o.encryptList ? *o.encryptList : Ashframe::BundleNames::DefaultEncryptBundleNames();
    auto enciphered = [&](const std::string& bundle) {
        for (const auto& e : encrypt)
            if (ToLowerAscii(e) == bundle) return true;
        return false;
    };

    const fs::path out(o.outDir);
    fs::path content = out;
    if (o.layout == Layout::Server) content = out / o.platform / "AssetBundles_2022_64";
    res.contentDir = content.string();

    std::vector<ash::AssetBundleManifest::Entry> manifest;
    std::vector<std::pair<std::string, std::string>> written;  // path, bytes (for files.txt)
    const size_t total = plans.size() + 1;
    size_t done = 0;
    for (const auto& [name, b] : plans) {
        std::string bytes = BundleBytes(b);
        if (b.script && enciphered(name)) {
            if (!o.cipher) throw PackError(b.origin, "the script bundle " + name + " must be enciphered, but no cipher settings were given");
            bytes = o.cipher->Seal(bytes);
            res.enciphered.push_back(name);
        }
        WriteFileAtomic(content / name, bytes);
        manifest.push_back({name, {b.dependencies.begin(), b.dependencies.end()}});
        written.emplace_back(name, Ashframe::Hash::Md5Hex(bytes) + "|" + std::to_string(bytes.size()));
        res.bundles.push_back(name);
        if (o.progress) o.progress(++done, total, name);
    }
    {
        auto m = ash::AssetBundleManifest::FromEntries(manifest);
        BundlePlan mb;
        mb.name = "StreamingAssets";
        mb.origin = (content / "StreamingAssets").string();
        mb.assets.push_back({"AssetBundleManifest", "AssetBundleManifest", "AssetBundleManifest.json", "", m->ToJson().dump(1)});
        std::string bytes = BundleBytes(mb);
        WriteFileAtomic(content / "StreamingAssets", bytes);
        written.emplace_back("StreamingAssets", Ashframe::Hash::Md5Hex(bytes) + "|" + std::to_string(bytes.size()));
        res.bundles.push_back("StreamingAssets");
        if (o.progress) o.progress(++done, total, "StreamingAssets");
    }
    std::sort(written.begin(), written.end());
    {
        // Bundles of earlier packs that this one did not write would be served and extracted
        // as if they were content: remove them.
        std::set<fs::path> keep{content / "files.txt"};
        for (const auto& [path, rest] : written) keep.insert(content / path);
        std::vector<fs::path> stale;
        for (fs::recursive_directory_iterator it(content, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && !keep.count(it->path())) stale.push_back(it->path());
        for (const auto& f : stale) {
            fs::remove(f, ec);
            res.warnings.push_back(f.string() + ": left from an earlier pack; removed");
        }
    }
    std::string files;
    for (const auto& [path, rest] : written) files += path + "|" + rest + "\n";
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
        if (std::count(version.begin(), version.end(), '|') != 2)
            throw PackError("updateApk.txt", "the version line must be version|size|package file name, got \"" + version + "\"");
        WriteFileAtomic(platform / "Data" / "updateApk.txt", version);
        fs::create_directories(platform / "apk", ec);
        if (ec) throw PackError((platform / "apk").string(), "cannot create the folder: " + ec.message());
        for (const auto& apk : o.apkFiles) {
            fs::path p(apk);
            WriteFileAtomic(platform / "apk" / p.filename(), ReadFile(p));
        }
    }
    return res;
}

}  // namespace ashpack
