/*
 * Builds object subtrees from JSON or from a live original, and writes a live subtree back to
 * JSON. Both ways of building share one path: create a root held inactive, fill in the nodes, set
 * references once their targets exist, then release the root and let the World start it. What a
 * reference looks like is left to a FieldRefs: a path relative to the template root for JSON, an
 * object id mapped to its copy for live copies. A field that throws is logged and skipped, while
 * an exception from the build itself destroys the partial tree and returns nullptr.
 */
#include "engine/core/template.h"

#include <stdexcept>
#include <unordered_map>

#include "engine/core/component_registry.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace ash {

using nlohmann::json;

namespace {

// The path segment that names `o` among its siblings: its name when that is unambiguous,
// otherwise "#index".
std::string Segment(const SceneObject* o) {
    const std::string& n = o->GetName();
    // FindChild would split such a name at the slash, skip it when empty or read it as an index,
    // so these names are written by position.
    bool plain = !n.empty() && n.find('/') == std::string::npos && n.front() != '#';
    if (plain && o->parent()) {
        const SceneObject* p = o->parent();
        // Only earlier siblings matter, because FindChild takes the first match: of two children
        // named Leg, the first is written as Leg and the second, at position 1, as #1.
        for (int i = 0; i < p->childCount(); ++i) {
            const SceneObject* s = p->GetChild(i);
            if (s == o) break;
            if (s->GetName() == n) {
                plain = false;
                break;
            }
        }
    }
    if (plain) return n;
    // Appending (rather than "#" + ...) also dodges a false -Wrestrict in g++ 12 at -O3.
    std::string seg(1, '#');
    seg += std::to_string(o->GetSiblingIndex());
    return seg;
}

// Path of `o` relative to `root` ("" for the root itself); false when `o` is outside it.
bool RelativePath(const SceneObject* root, const SceneObject* o, std::string& out) {
    std::vector<std::string> segs;
    for (; o && o != root; o = o->parent()) segs.push_back(Segment(o));
    // The walk ends on null when root was never met; out is then left untouched.
    if (o != root) return false;
    out.clear();
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += *it;
    }
    return true;
}

// References as paths relative to a template root (reading and writing JSON).
class PathRefs final : public FieldRefs {
public:
    explicit PathRefs(const SceneObject* root) : root_(root) {}

    json Write(const Object* target) const override {
        if (!target) return nullptr;
        const SceneObject* obj = dynamic_cast<const SceneObject*>(target);
        const Component* comp = dynamic_cast<const Component*>(target);
        if (comp) obj = comp->sceneObject();
        std::string path;
        if (!obj || !RelativePath(root_, obj, path)) {
            Log::Warning("a reference from '" + root_->GetName() +
                         "' points outside the template; written as null");
            return nullptr;
        }
        json j = {{"path", path}};
        if (comp) {
            j["component"] = comp->TypeName();
            // Counts components with the same type name ahead of the target: the third one gets 2.
            // For the first the key is left out, which Read takes as 0.
            int index = 0;
            for (size_t i = 0; i < obj->componentCount(); ++i) {
                const Component* c = obj->GetComponentAt(i);
                if (c == comp) break;
                if (std::string_view(c->TypeName()) == comp->TypeName()) ++index;
            }
            if (index > 0) j["index"] = index;
        }
        return j;
    }

    // Undoes Write. A null stays a null reference; a path or component that cannot be found
    // throws, and the caller logs it against the field.
    Object* Read(const json& ref) const override {
        if (ref.is_null()) return nullptr;
        if (!ref.is_object() || !ref.contains("path") || !ref["path"].is_string())
            throw std::invalid_argument("a reference needs {\"path\": \"...\"}");
        std::string path = ref["path"].get<std::string>();
        SceneObject* obj = path.empty() ? const_cast<SceneObject*>(root_) : root_->FindChild(path);
        if (!obj) throw std::invalid_argument("no object at path \"" + path + "\"");
        if (!ref.contains("component")) return obj;
        if (!ref["component"].is_string()) throw std::invalid_argument("\"component\" must be a type name");
        std::string type = ref["component"].get<std::string>();
        int want = ref.value("index", 0);
        for (size_t i = 0; i < obj->componentCount(); ++i) {
            Component* c = obj->GetComponentAt(i);
            // The count drops only on a type match, because && skips the decrement otherwise.
            // Index 2 passes over two matches and returns the third.
            if (type == c->TypeName() && want-- == 0) return c;
        }
        throw std::invalid_argument("no " + type + " on \"" + path + "\"");
    }

private:
    const SceneObject* root_;
};

// References while copying a live subtree: originals inside it map to their copies.
class CloneRefs final : public FieldRefs {
public:
    // From the packed id of an original object or component to the id of its copy; CopyNode fills
    // it.
    std::unordered_map<uint64_t, ObjectId> map;

    json Write(const Object* target) const override {
        if (!target) return nullptr;
        return json{{"id", target->Id().Packed()}};
    }
    Object* Read(const json& ref) const override {
        if (ref.is_null()) return nullptr;
        uint64_t packed = ref.at("id").get<uint64_t>();
        auto it = map.find(packed);
        // A mapped id leads to the copy. Other ids resolve to the object they already name, so a
        // reference out of the subtree keeps its outside target.
        if (it != map.end()) return Object::Resolve(it->second);
        // Splits the packed id back into its halves, low 32 bits first: 0x0000000200000005 becomes
        // {5, 2}.
        return Object::Resolve(ObjectId{static_cast<uint32_t>(packed & 0xffffffffu),
                                        static_cast<uint32_t>(packed >> 32)});
    }
};

void ApplyField(Component& c, const ComponentType& type, const FieldInfo& f, const json& value,
                const FieldRefs& refs, const std::string& where) {
    // Catching here limits the loss to one field; the rest of the build goes on.
    try {
        f.set(c, value, refs);
    } catch (const std::exception& e) {
        Log::Warning("field '" + f.name + "' of " + type.name + " on '" + where + "': " + e.what());
    }
}

json WriteFields(const Component& c, const ComponentType& type, const FieldRefs& refs) {
    json fields = json::object();
    for (const auto& f : type.fields) {
        try {
            fields[f.name] = f.get(c, refs);
        } catch (const std::exception& e) {
            Log::Warning("field '" + f.name + "' of " + type.name + " could not be written: " + e.what());
        }
    }
    return fields;
}

}  // namespace

// Builds copies with the root marked as under construction, so that no engine call happens
// before the whole subtree, fields and references are in place.
struct TemplateBuilder {
    // A reference field met while reading, to be set later. The value pointer leads into the
    // caller's JSON, which must stay alive and unchanged until ResolveRefs; the component is kept
    // by id, so one destroyed in the meantime is skipped.
    struct PendingRef {
        ObjectId component;
        const ComponentType* type;
        const FieldInfo* field;
        const json* value;
    };

    World& world;
    std::vector<PendingRef> refs;
    // The copy being built; when it is made inside its own original it is not copied again.
    ObjectId copyRoot{};

    // CreateObject may have marked the root active, so the cached flag is cleared by hand along
    // with setting building_. Children created below then compute their activity from an inactive
    // parent.
    SceneObject* BeginRoot(std::string name, SceneObject* parent) {
        SceneObject* root = world.CreateObject(std::move(name), parent);
        root->building_ = true;
        root->activeInHierarchy_ = false;
        return root;
    }

    void Abandon(ObjectId rootId) {
        if (auto* r = static_cast<SceneObject*>(Object::Resolve(rootId))) world.DestroyObjectNow(r);
    }

    // The mark must be cleared before the sync, since ComputeActive returns false while it is set.
    // The sync can run component code, so callers resolve the root's id again afterwards.
    void EndRoot(SceneObject* root) {
        root->building_ = false;
        world.SyncSubtree(root);
    }

    // ---- from JSON ---------------------------------------------------------------------------

    void ReadNode(const json& j, SceneObject* o) {
        // A missing or wrongly typed active, tag or layer leaves the value the object was created
        // with.
        if (auto it = j.find("active"); it != j.end() && it->is_boolean()) o->activeSelf_ = it->get<bool>();
        if (auto it = j.find("tag"); it != j.end() && it->is_string()) o->tag_ = it->get<std::string>();
        if (auto it = j.find("layer"); it != j.end()) {
            if (it->is_string()) {
                if (!o->SetLayerByName(it->get<std::string>()))
                    Log::Warning("unknown layer \"" + it->get<std::string>() + "\" on '" + o->GetName() + "'");
            } else if (it->is_number_integer()) {
                o->SetLayer(it->get<int>());
            }
        }
        if (auto it = j.find("transform"); it != j.end() && it->is_object()) ReadTransform(*it, o);
        if (auto it = j.find("components"); it != j.end() && it->is_array())
            for (const auto& cj : *it) ReadComponent(cj, o);
        if (auto it = j.find("children"); it != j.end() && it->is_array())
            for (const auto& ch : *it) {
                if (!ch.is_object()) {
                    Log::Warning("a child of '" + o->GetName() + "' is not an object; skipped");
                    continue;
                }
                SceneObject* child = world.CreateObject(ch.value("name", std::string("New Object")), o);
                ReadNode(ch, child);
            }
    }

    void ReadTransform(const json& tj, SceneObject* o) {
        const ComponentType* type = ComponentRegistry::Instance().Find(Transform::kTypeName);
        if (auto it = tj.find("type"); it != tj.end() && it->is_string() && *it != Transform::kTypeName) {
            const ComponentType* derived = ComponentRegistry::Instance().Find(it->get<std::string>());
            if (!derived) {
                Log::Warning("unknown transform type \"" + it->get<std::string>() + "\" on '" +
                             o->GetName() + "'; a plain Transform is used");
            } else {
                // Creating a type derived from Transform replaces the object's transform, which is
                // why o->transform() is called only after this.
                derived->create(*o);
                type = derived;
            }
        }
        ReadFields(tj, *o->transform(), *type, o, /*isTransform=*/true);
        // The euler key is an alternative to rotation and is ignored when both are given.
        if (!tj.contains("rotation"))
            if (auto it = tj.find("euler"); it != tj.end()) {
                Vector3 e;
                try {
                    FieldTraits<Vector3>::Read(e, *it, PathRefs(o));
                    o->transform()->SetLocalEulerAngles(e);
                } catch (const std::exception& ex) {
                    Log::Warning("field 'euler' of Transform on '" + o->GetName() + "': " + ex.what());
                }
            }
    }

    void ReadComponent(const json& cj, SceneObject* o) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            Log::Warning("a component of '" + o->GetName() + "' has no \"type\"; skipped");
            return;
        }
        std::string typeName = cj["type"].get<std::string>();
        const ComponentType* type = ComponentRegistry::Instance().Find(typeName);
        // A plain Transform is refused here because each object already has a transform, filled
        // from the "transform" key.
        if (!type || typeName == Transform::kTypeName) {
            Log::Warning("unknown component type \"" + typeName + "\" on '" + o->GetName() + "'; skipped");
            return;
        }
        Component* c = type->create(*o);
        if (!c) return;
        // Set while the root is still under construction, so a component switched off in the JSON
        // is off before engine calls begin.
        if (auto* b = dynamic_cast<Behaviour*>(c))
            if (auto it = cj.find("enabled"); it != cj.end() && it->is_boolean()) b->SetEnabled(it->get<bool>());
        if (auto it = cj.find("fields"); it != cj.end() && it->is_object())
            ReadFields(*it, *c, *type, o, false);
    }

    void ReadFields(const json& fields, Component& c, const ComponentType& type, SceneObject* o,
                    bool isTransform) {
        // Driven by the keys present in the JSON: a field that is not mentioned keeps the value
        // from the component's construction.
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const FieldInfo* f = type.FindField(it.key());
            if (!f) {
                if (isTransform && (it.key() == "type" || it.key() == "euler")) continue;
                Log::Warning("unknown field '" + it.key() + "' of " + type.name + " on '" + o->GetName() + "'");
                continue;
            }
            // The target may be a sibling or child that does not exist yet, so references wait for
            // ResolveRefs. Plain values can be set at once.
            if (f->isReference) {
                refs.push_back(PendingRef{c.Id(), &type, f, &it.value()});
            } else {
                ApplyField(c, type, *f, it.value(), PathRefs(o), o->GetName());
            }
        }
    }

    // Runs after the whole tree has been read. Paths start at the template root, not at the object
    // holding the field, matching what ToJson writes.
    void ResolveRefs(const SceneObject* root) {
        PathRefs paths(root);
        for (const auto& r : refs) {
            auto* c = static_cast<Component*>(Object::Resolve(r.component));
            if (c) ApplyField(*c, *r.type, *r.field, *r.value, paths, c->sceneObject()->GetName());
        }
        refs.clear();
    }

    // ---- from a live subtree -----------------------------------------------------------------

    struct Pair {
        // The source pointer leads into the original, which must stay alive until the fields are
        // copied; the copy is held by id and resolved again before use.
        const Component* from;
        ObjectId to;
        const ComponentType* type;
    };

    // Creates the nodes and components and records ids and pairs, but copies no registered fields.
    // Those wait until the map is complete, or a reference to a node visited later would still
    // lead to the original.
    void CopyNode(const SceneObject& from, SceneObject* to, CloneRefs& map, std::vector<Pair>& pairs) {
        map.map[from.Id().Packed()] = to->Id();
        to->activeSelf_ = from.activeSelf_;
        to->tag_ = from.tag_;
        to->layer_ = from.layer_;

        const Transform* ft = from.transform();
        if (std::string_view(ft->TypeName()) != Transform::kTypeName) {
            if (const ComponentType* t = ComponentRegistry::Instance().Find(ft->TypeName())) {
                t->create(*to);
                pairs.push_back(Pair{ft, to->transform()->Id(), t});
            } else {
                Log::Warning(std::string("transform type ") + ft->TypeName() +
                             " is not registered; the copy of '" + from.GetName() + "' gets a plain Transform");
            }
        }
        to->transform()->CopyLocalFrom(*ft);
        map.map[ft->Id().Packed()] = to->transform()->Id();

        for (size_t i = 1; i < from.componentCount(); ++i) {
            const Component* fc = from.GetComponentAt(i);
            if (fc->isDestroying()) continue;
            const ComponentType* t = ComponentRegistry::Instance().Find(fc->TypeName());
            if (!t) {
                Log::Warning(std::string("component type ") + fc->TypeName() + " is not registered; not copied to '" +
                             to->GetName() + "'");
                continue;
            }
            Component* tc = t->create(*to);
            if (!tc) continue;
            if (auto* fb = dynamic_cast<const Behaviour*>(fc))
                if (auto* tb = dynamic_cast<Behaviour*>(tc)) tb->SetEnabled(fb->enabled());
            map.map[fc->Id().Packed()] = tc->Id();
            pairs.push_back(Pair{fc, tc->Id(), t});
        }
        for (int i = 0; i < from.childCount(); ++i) {
            const SceneObject* fch = from.GetChild(i);
            // When parent lies inside the original, the new root is one of the children met here.
            // In Instantiate(a, a) the copy is a child of a; without this check it would be copied
            // into itself without end.
            if (fch->destroying_ || fch->Id() == copyRoot) continue;
            CopyNode(*fch, world.CreateObject(fch->GetName(), to), map, pairs);
        }
    }
};

SceneObject* Instantiate(const SceneObject& original, SceneObject* parent) {
    World* w = parent ? parent->world() : original.world();
    if (!w) w = World::Current();
    if (!w) throw std::logic_error("Instantiate needs a current World");
    TemplateBuilder b{*w, {}};
    SceneObject* root = b.BeginRoot(original.GetName() + kCloneSuffix, parent);
    ObjectId rootId = root->Id();
    b.copyRoot = rootId;
    try {
        CloneRefs map;
        std::vector<TemplateBuilder::Pair> pairs;
        b.CopyNode(original, root, map, pairs);
        for (const auto& p : pairs) {
            auto* to = static_cast<Component*>(Object::Resolve(p.to));
            if (!to) continue;
            for (const auto& f : p.type->fields) {
                try {
                    // With map on both sides a reference makes a round trip: get turns it into the
                    // original's id and set looks that up, ending at the copy if there is one.
                    f.set(*to, f.get(*p.from, map), map);
                } catch (const std::exception& e) {
                    Log::Warning("field '" + f.name + "' of " + p.type->name + " was not copied: " + e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        Log::Error("copying '" + original.GetName() + "' failed: " + e.what());
        b.Abandon(rootId);
        return nullptr;
    }
    b.EndRoot(root);
    // Engine calls during EndRoot may have destroyed the root; resolving the id then gives nullptr
    // instead of a dangling pointer.
    return static_cast<SceneObject*>(Object::Resolve(rootId));
}

SceneObject* InstantiateFromJson(const json& tree, SceneObject* parent, bool asClone) {
    if (!tree.is_object()) {
        Log::Error("a template must be a JSON object");
        return nullptr;
    }
    World* w = parent ? parent->world() : World::Current();
    if (!w) throw std::logic_error("InstantiateFromJson needs a current World");
    std::string name = "New Object";
    if (auto it = tree.find("name"); it != tree.end() && it->is_string()) name = it->get<std::string>();
    if (asClone) name += kCloneSuffix;
    TemplateBuilder b{*w, {}};
    SceneObject* root = b.BeginRoot(std::move(name), parent);
    ObjectId rootId = root->Id();
    try {
        b.ReadNode(tree, root);
        b.ResolveRefs(root);
    } catch (const std::exception& e) {
        Log::Error("building template '" + root->GetName() + "' failed: " + e.what());
        b.Abandon(rootId);
        return nullptr;
    }
    b.EndRoot(root);
    return static_cast<SceneObject*>(Object::Resolve(rootId));
}

namespace {

json WriteNode(const SceneObject& o, const PathRefs& refs) {
    json j;
    j["name"] = o.GetName();
    j["active"] = o.activeSelf();
    // A named layer is written by name, an unnamed one by number; ReadNode accepts both.
    const std::string& layerName = Layers::LayerToName(o.layer());
    if (layerName.empty()) j["layer"] = o.layer();
    else j["layer"] = layerName;
    j["tag"] = o.tag();

    const Transform* t = o.transform();
    const ComponentType* tt = ComponentRegistry::Instance().Find(t->TypeName());
    // An unregistered transform type is written with the fields of the plain Transform and without
    // a "type" key, so it reads back as a plain one.
    if (!tt) tt = ComponentRegistry::Instance().Find(Transform::kTypeName);
    json tj = WriteFields(*t, *tt, refs);
    if (tt->name != Transform::kTypeName) tj["type"] = tt->name;
    j["transform"] = std::move(tj);

    json comps = json::array();
    for (size_t i = 1; i < o.componentCount(); ++i) {
        const Component* c = o.GetComponentAt(i);
        const ComponentType* type = ComponentRegistry::Instance().Find(c->TypeName());
        if (!type) {
            Log::Warning(std::string("component type ") + c->TypeName() + " on '" + o.GetName() +
                         "' is not registered; not written");
            continue;
        }
        json cj = {{"type", type->name}};
        if (auto* b = dynamic_cast<const Behaviour*>(c)) cj["enabled"] = b->enabled();
        cj["fields"] = WriteFields(*c, *type, refs);
        comps.push_back(std::move(cj));
    }
    j["components"] = std::move(comps);
    json children = json::array();
    // Child order must be kept, since the #index segments in references count positions.
    for (int i = 0; i < o.childCount(); ++i) children.push_back(WriteNode(*o.GetChild(i), refs));
    j["children"] = std::move(children);
    return j;
}

}  // namespace

// The same object serves as top node and as base of the reference paths, so a reference to the
// root itself is written as an empty path.
json ToJson(const SceneObject& root) { return WriteNode(root, PathRefs(&root)); }

}  // namespace ash
