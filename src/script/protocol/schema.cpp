/*
 * Turns serialized descriptor sets into linked message types and enums and keeps them findable by
 * name. Loading runs in stages: Parser copies the bytes into Raw structs, Builder checks those and
 * makes Type, Field and Enum objects, and Schema::Load moves them into its maps. The error returns
 * all lie before the maps are touched. Objects that are replaced or removed go to dead lists
 * instead of being freed, because fields hold raw pointers to their targets.
 */
#include "script/protocol/schema.h"

#include "script/protocol/wire.h"

namespace ash::proto {

// Takes ownership of the field and enters it in the name and number lookups. On a repeated name or
// number the later field wins the lookup, while the earlier one stays in fields and keeps its
// index.
void Type::AddField(std::unique_ptr<Field> f) {
    Field* raw = f.get();
    raw->owner = this;
    raw->index = static_cast<int>(fields.size());
    // emplace leaves an existing key alone, so the old entry has to go before the new field can
    // take the name.
    if (auto old = by_name.find(raw->name); old != by_name.end()) by_name.erase(old);
    by_name.emplace(raw->name, raw);
    // Numbers below 256 use a vector indexed by number and grown only as far as needed: number 5
    // on an empty type makes six slots, the unused ones null. Other numbers go to the hash map,
    // which FindNumber consults past the vector's end.
    if (raw->number >= 0 && raw->number < 256) {
        if (by_small_number.size() <= static_cast<size_t>(raw->number)) by_small_number.resize(raw->number + 1, nullptr);
        by_small_number[raw->number] = raw;
    } else {
        by_big_number[raw->number] = raw;
    }
    fields.push_back(std::move(f));
}

namespace {

// Descriptor messages as parsed, before they are linked into the schema.
struct RawField {
    std::string name, extendee, type_name, default_value;
    int32_t number = 0;
    // label and type keep their full int32 values here, so that Valid can reject bad ones before
    // MakeField narrows them to uint8_t. oneof starts at -1 because 0 is a real index.
    int32_t label = kOptional, type = 0, oneof = -1;
    // has_packed records that the option was present, so an explicit false can be told from no
    // option at all.
    bool has_default = false, has_packed = false, packed = false, proto3_optional = false;
};
struct RawEnum {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> values;
};
struct RawMessage {
    std::string name;
    std::vector<RawField> fields, extensions;
    std::vector<RawMessage> nested;
    std::vector<RawEnum> enums;
    std::vector<std::string> oneofs;
    bool map_entry = false;
};
struct RawFile {
    std::string package, syntax;
    std::vector<RawMessage> messages;
    std::vector<RawEnum> enums;
    std::vector<RawField> extensions;
};

// Walks the descriptor wire format by recursive descent. A method that fails records the message
// and offset through Fail, and its callers just pass the false on. Repeated items are appended
// empty and then filled through back(), which holds because the vector does not grow again until
// that item is finished.
class Parser {
public:
    // base is the start of the whole input. Nested readers point into the same bytes, so
    // subtracting it gives an offset into the full set at any depth. The string at err must be
    // empty on entry, or Fail records nothing.
    Parser(const uint8_t* base, std::string* err, size_t* errpos) : base_(base), err_(err), errpos_(errpos) {}

    bool Set(Reader& top, std::vector<RawFile>* files) {
        return Each(top, [&](Reader& r, uint32_t num, uint32_t wire) {
            if (num == 1 && wire == kBytes) {
                Reader sub;
                if (!Sub(r, &sub)) return false;
                files->emplace_back();
                return File(sub, &files->back());
            }
            return SkipValue(r, num, wire);
        });
    }

private:
    // Calls f for every tag up to the reader's end. f must consume the value after the tag, or the
    // loop would read value bytes as the next tag.
    template <class F>
    bool Each(Reader& r, F&& f) {
        while (!r.AtEnd()) {
            uint32_t num, wire;
            const uint8_t* at = r.p;
            if (!r.Tag(&num, &wire)) return Fail(at, "invalid tag");
            if (!f(r, num, wire)) return false;
        }
        return true;
    }
    bool Fail(const uint8_t* at, const char* what) {
        // Only the first failure is kept, so the reported offset is that of the innermost cause.
        if (err_->empty()) {
            *err_ = what;
            *errpos_ = static_cast<size_t>(at - base_);
        }
        return false;
    }
    bool SkipValue(Reader& r, uint32_t num, uint32_t wire) {
        const uint8_t* at = r.p;
        if (wire == kEndGroup || !r.Skip(wire, num)) return Fail(at, "malformed value");
        return true;
    }
    bool Sub(Reader& r, Reader* out) {
        const uint8_t* at = r.p;
        const uint8_t* d;
        size_t n;
        if (!r.Bytes(&d, &n)) return Fail(at, "length past the end");
        *out = Reader{r.begin, d, d + n};
        return true;
    }
    bool Str(Reader& r, uint32_t wire, std::string* out) {
        const uint8_t* at = r.p;
        if (wire != kBytes) return Fail(at, "string expected");
        const uint8_t* d;
        size_t n;
        if (!r.Bytes(&d, &n)) return Fail(at, "length past the end");
        out->assign(reinterpret_cast<const char*>(d), n);
        return true;
    }
    bool Int(Reader& r, uint32_t wire, int32_t* out) {
        const uint8_t* at = r.p;
        uint64_t v;
        // Negative int32 values are sent sign-extended to 64 bits, so the low 32 bits restore
        // them: 0xffffffffffffffff becomes -1.
        if (wire != kVarint || !r.Varint(&v)) return Fail(at, "varint expected");
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool Bool(Reader& r, uint32_t wire, bool* out) {
        int32_t v;
        if (!Int(r, wire, &v)) return false;
        *out = v != 0;
        return true;
    }
    bool Message(Reader& top, uint32_t wire, RawMessage* m, int depth) {
        if (wire != kBytes) return Fail(top.p, "message expected");
        // Bounds the recursion on nested declarations. File passes 0 and each nested message adds
        // one, so depth 64 is accepted and 65 refused.
        if (depth > 64) return Fail(top.p, "nesting too deep");
        Reader r;
        if (!Sub(top, &r)) return false;
        return Each(r, [&](Reader& r, uint32_t num, uint32_t wire) {
            switch (num) {
            case 1: return Str(r, wire, &m->name);
            case 2: m->fields.emplace_back(); return FieldProto(r, wire, &m->fields.back());
            case 3: m->nested.emplace_back(); return Message(r, wire, &m->nested.back(), depth + 1);
            case 4: m->enums.emplace_back(); return EnumProto(r, wire, &m->enums.back());
            case 6: m->extensions.emplace_back(); return FieldProto(r, wire, &m->extensions.back());
            case 7: {  // MessageOptions
                if (wire != kBytes) return Fail(r.p, "options expected");
                Reader o;
                if (!Sub(r, &o)) return false;
                return Each(o, [&](Reader& o, uint32_t n, uint32_t w) {
                    if (n == 7) return Bool(o, w, &m->map_entry);
                    return SkipValue(o, n, w);
                });
            }
            case 8: {  // OneofDescriptorProto
                if (wire != kBytes) return Fail(r.p, "oneof expected");
                Reader o;
                if (!Sub(r, &o)) return false;
                m->oneofs.emplace_back();
                return Each(o, [&](Reader& o, uint32_t n, uint32_t w) {
                    if (n == 1) return Str(o, w, &m->oneofs.back());
                    return SkipValue(o, n, w);
                });
            }
            default: return SkipValue(r, num, wire);
            }
        });
    }
    bool FieldProto(Reader& top, uint32_t wire, RawField* f) {
        if (wire != kBytes) return Fail(top.p, "field expected");
        Reader r;
        if (!Sub(top, &r)) return false;
        return Each(r, [&](Reader& r, uint32_t num, uint32_t wire) {
            switch (num) {
            case 1: return Str(r, wire, &f->name);
            case 2: return Str(r, wire, &f->extendee);
            case 3: return Int(r, wire, &f->number);
            case 4: return Int(r, wire, &f->label);
            case 5: return Int(r, wire, &f->type);
            case 6: return Str(r, wire, &f->type_name);
            case 7: f->has_default = true; return Str(r, wire, &f->default_value);
            case 8: {  // FieldOptions
                if (wire != kBytes) return Fail(r.p, "options expected");
                Reader o;
                if (!Sub(r, &o)) return false;
                return Each(o, [&](Reader& o, uint32_t n, uint32_t w) {
                    if (n == 2) { f->has_packed = true; return Bool(o, w, &f->packed); }
                    return SkipValue(o, n, w);
                });
            }
            case 9: return Int(r, wire, &f->oneof);
            case 17: return Bool(r, wire, &f->proto3_optional);
            default: return SkipValue(r, num, wire);
            }
        });
    }
    bool EnumProto(Reader& top, uint32_t wire, RawEnum* e) {
        if (wire != kBytes) return Fail(top.p, "enum expected");
        Reader r;
        if (!Sub(top, &r)) return false;
        return Each(r, [&](Reader& r, uint32_t num, uint32_t wire) {
            if (num == 1) return Str(r, wire, &e->name);
            if (num == 2) {
                if (wire != kBytes) return Fail(r.p, "enum value expected");
                Reader v;
                if (!Sub(r, &v)) return false;
                // The pair starts as an empty name and 0, so a value whose number is absent from
                // the input ends up as 0.
                e->values.emplace_back();
                auto& val = e->values.back();
                return Each(v, [&](Reader& v, uint32_t n, uint32_t w) {
                    if (n == 1) return Str(v, w, &val.first);
                    if (n == 2) return Int(v, w, &val.second);
                    return SkipValue(v, n, w);
                });
            }
            return SkipValue(r, num, wire);
        });
    }
    bool File(Reader& r, RawFile* f) {
        return Each(r, [&](Reader& r, uint32_t num, uint32_t wire) {
            switch (num) {
            case 2: return Str(r, wire, &f->package);
            case 4: f->messages.emplace_back(); return Message(r, wire, &f->messages.back(), 0);
            case 5: f->enums.emplace_back(); return EnumProto(r, wire, &f->enums.back());
            case 7: f->extensions.emplace_back(); return FieldProto(r, wire, &f->extensions.back());
            case 12: return Str(r, wire, &f->syntax);
            default: return SkipValue(r, num, wire);
            }
        });
    }

    const uint8_t* base_;
    std::string* err_;
    size_t* errpos_;
};

// A scope is empty or starts with a dot, and so full names start with one: "" and "A" give ".A",
// while ".pkg" and "A" give ".pkg.A".
std::string Join(const std::string& scope, const std::string& name) {
    return scope + "." + name;
}

// Builds linked schema objects from the raw descriptors.
struct Builder {
    std::vector<std::unique_ptr<Type>> types;
    std::vector<std::unique_ptr<Enum>> enums;
    std::vector<std::pair<RawField, std::string>> extensions;  ///< with the scope they are declared in
    std::string* err;

    // Must pass before MakeField is called, because that narrows type and label to uint8_t without
    // a check of its own.
    bool Valid(const RawField& rf) {
        if (rf.name.empty() || rf.number <= 0 || rf.type < kDouble || rf.type > kSint64 ||
            rf.label < kOptional || rf.label > kRepeated) {
            *err = "invalid field '" + rf.name + "'";
            return false;
        }
        if ((rf.type == kMessage || rf.type == kEnum) && rf.type_name.empty()) {
            *err = "field '" + rf.name + "' has no type name";
            return false;
        }
        return true;
    }

    std::unique_ptr<Field> MakeField(const RawField& rf, bool proto3) {
        auto f = std::make_unique<Field>();
        f->name = rf.name;
        f->number = rf.number;
        f->kind = static_cast<uint8_t>(rf.type);
        f->label = static_cast<uint8_t>(rf.label);
        f->type_name = rf.type_name;
        // Full names are stored with a leading dot. A name given without one is taken as fully
        // qualified; enclosing scopes are not searched.
        if (!f->type_name.empty() && f->type_name[0] != '.') f->type_name.insert(0, ".");
        f->has_default = rf.has_default;
        f->default_value = rf.default_value;
        bool packable = f->label == kRepeated && IsPackable(f->kind);
        // An explicit option wins. Without one, repeated packable fields are packed in proto3 and
        // unpacked otherwise.
        f->packed = packable && (rf.has_packed ? rf.packed : proto3);
        // A proto3 optional field sits in a oneof made up just for it, so that index is dropped
        // and the field is treated as a plain one that has presence.
        f->oneof = rf.proto3_optional ? -1 : rf.oneof;
        f->implicit = proto3 && f->label == kOptional && f->kind != kMessage && f->kind != kGroup &&
                      rf.oneof < 0 && !rf.proto3_optional;
        return f;
    }

    void AddEnum(const RawEnum& re, const std::string& scope) {
        auto e = std::make_unique<Enum>();
        e->name = Join(scope, re.name);
        e->basename = re.name;
        e->values = re.values;
        // by_value points at the strings inside e->values, so that vector must not change after
        // this loop. emplace keeps an existing entry, which makes the first name win when two
        // share a number.
        for (auto& [n, v] : e->values) {
            e->by_name.emplace(n, v);
            e->by_value.emplace(v, &n);
        }
        enums.push_back(std::move(e));
    }

    // Flattens nesting: inner messages and enums land in the same lists as top-level ones, told
    // apart by their longer scope, such as ".pkg.Outer.Inner". A false return can leave partial
    // results in the Builder, which Load discards.
    bool AddMessage(const RawMessage& rm, const std::string& scope, bool proto3) {
        if (rm.name.empty()) {
            *err = "message without a name";
            return false;
        }
        auto t = std::make_unique<Type>();
        t->name = Join(scope, rm.name);
        t->basename = rm.name;
        t->is_map = rm.map_entry;
        t->proto3 = proto3;
        t->oneofs = rm.oneofs;
        for (const RawField& rf : rm.fields) {
            if (!Valid(rf)) return false;
            t->AddField(MakeField(rf, proto3));
        }
        std::string full = t->name;
        types.push_back(std::move(t));
        for (const RawMessage& n : rm.nested)
            if (!AddMessage(n, full, proto3)) return false;
        for (const RawEnum& e : rm.enums) AddEnum(e, full);
        for (const RawField& x : rm.extensions) extensions.emplace_back(x, full);
        return true;
    }
};

}  // namespace

// errpos is set by parse failures only. A field or message rejected by Builder sets err and leaves
// errpos at 0.
bool Schema::Load(const uint8_t* data, size_t len, std::string* err, size_t* errpos) {
    err->clear();
    *errpos = 0;
    std::vector<RawFile> files;
    Parser parser(data, err, errpos);
    Reader r{data, data, data + len};
    if (!parser.Set(r, &files)) return false;

    Builder b;
    b.err = err;
    for (const RawFile& f : files) {
        bool proto3 = f.syntax == "proto3";
        std::string scope = f.package.empty() ? "" : "." + f.package;
        for (const RawMessage& m : f.messages)
            if (!b.AddMessage(m, scope, proto3)) return false;
        for (const RawEnum& e : f.enums) b.AddEnum(e, scope);
        for (const RawField& x : f.extensions) b.extensions.emplace_back(x, scope);
    }
    for (const auto& x : b.extensions)
        if (!b.Valid(x.first)) return false;

    // A name repeated within one set goes the same way: the later definition retires the earlier
    // one. The dead mark is what makes MessageOf and EnumOf look the name up again.
    for (auto& t : b.types) {
        auto it = types_.find(t->name);
        if (it != types_.end()) {
            it->second->dead = true;
            dead_types_.push_back(std::move(it->second));
            types_.erase(it);
        }
        std::string key = t->name;
        types_.emplace(std::move(key), std::move(t));
    }
    for (auto& e : b.enums) {
        auto it = enums_.find(e->name);
        if (it != enums_.end()) {
            it->second->dead = true;
            dead_enums_.push_back(std::move(it->second));
            enums_.erase(it);
        }
        std::string key = e->name;
        enums_.emplace(std::move(key), std::move(e));
    }
    // Extensions become fields of the message they extend. They are kept, so that one loaded
    // before its target, or whose target is loaded again, still lands there.
    for (const auto& [x, scope] : b.extensions) {
        Extension e;
        e.extendee = x.extendee;
        if (!e.extendee.empty() && e.extendee[0] != '.') e.extendee.insert(0, ".");
        // The scope's leading dot is cut off here: ".pkg.Outer" and "x" give "pkg.Outer.x".
        e.qualified = scope.empty() ? x.name : scope.substr(1) + "." + x.name;
        e.field = *b.MakeField(x, false);
        bool replaced = false;
        // One extension is kept per target and number, so loading the same set again does not grow
        // the list.
        for (auto& old : extensions_) {
            if (old.extendee == e.extendee && old.field.number == e.field.number) {
                old = e;
                replaced = true;
            }
        }
        if (!replaced) extensions_.push_back(std::move(e));
    }
    ApplyExtensions();
    ++generation_;
    return true;
}

// Can run any number of times, since a field already in place is found by its number and skipped.
// Targets receive copies, which leaves the stored extension ready for a later definition of the
// type.
void Schema::ApplyExtensions() {
    for (const Extension& e : extensions_) {
        Type* target = FindType(e.extendee);
        if (!target || target->FindNumber(static_cast<uint32_t>(e.field.number))) continue;  // absent, applied or taken
        auto f = std::make_unique<Field>(e.field);
        // A declared field keeps its name; the extension is then reached by its qualified name.
        if (target->FindName(f->name)) f->name = e.qualified;
        if (target->FindName(f->name)) continue;
        target->AddField(std::move(f));
    }
}

// The lookups are cleared only where they still point at f, because a later field with the same
// name or number may have taken over the entry.
void Schema::RemoveField(Type* t, Field* f) {
    if (auto it = t->by_name.find(f->name); it != t->by_name.end() && it->second == f) t->by_name.erase(it);
    if (f->number >= 0 && static_cast<size_t>(f->number) < t->by_small_number.size()) {
        if (t->by_small_number[static_cast<size_t>(f->number)] == f) t->by_small_number[static_cast<size_t>(f->number)] = nullptr;
    } else if (auto it = t->by_big_number.find(f->number); it != t->by_big_number.end() && it->second == f) {
        t->by_big_number.erase(it);
    }
    for (auto it = t->fields.begin(); it != t->fields.end(); ++it) {
        if (it->get() == f) {
            dead_fields_.push_back(std::move(*it));
            t->fields.erase(it);
            break;
        }
    }
    // Erasing shifts the later fields down, and index has to match the position again.
    for (size_t i = 0; i < t->fields.size(); ++i) t->fields[i]->index = static_cast<int>(i);
    ++generation_;
}

// A name with a leading dot is searched as it stands; otherwise the key is built first, so "a.B"
// becomes ".a.B".
Type* Schema::FindType(std::string_view name) const {
    auto it = types_.end();
    if (!name.empty() && name[0] == '.') {
        it = types_.find(name);
    } else {
        std::string dotted;
        dotted.reserve(name.size() + 1);
        dotted += '.';
        dotted += name;
        it = types_.find(dotted);
    }
    return it == types_.end() ? nullptr : it->second.get();
}

Enum* Schema::FindEnum(std::string_view name) const {
    auto it = enums_.end();
    if (!name.empty() && name[0] == '.') {
        it = enums_.find(name);
    } else {
        std::string dotted = "." + std::string(name);
        it = enums_.find(dotted);
    }
    return it == enums_.end() ? nullptr : it->second.get();
}

// Caches the target in the field. A dead target is looked up again by name. A failed lookup leaves
// null and is repeated on the next call, so a type loaded in the meantime is found. Reading
// msg->dead is valid because retired types stay allocated.
Type* Schema::MessageOf(Field* f) const {
    if (!f->msg || f->msg->dead) f->msg = FindType(f->type_name);
    return f->msg;
}

Enum* Schema::EnumOf(Field* f) const {
    if (!f->en || f->en->dead) f->en = FindEnum(f->type_name);
    return f->en;
}

// Also forgets the stored extensions, unlike Clear(name), after which a reloaded type gets its
// extensions back.
void Schema::Clear() {
    for (auto& [n, t] : types_) {
        t->dead = true;
        dead_types_.push_back(std::move(t));
    }
    for (auto& [n, e] : enums_) {
        e->dead = true;
        dead_enums_.push_back(std::move(e));
    }
    types_.clear();
    enums_.clear();
    extensions_.clear();
    ++generation_;
}

// Matches one exact full name, so types nested inside it remain. A type and an enum under that
// name both go.
bool Schema::Clear(std::string_view name) {
    bool found = false;
    std::string key = (!name.empty() && name[0] == '.') ? std::string(name) : "." + std::string(name);
    if (auto it = types_.find(key); it != types_.end()) {
        it->second->dead = true;
        dead_types_.push_back(std::move(it->second));
        types_.erase(it);
        found = true;
    }
    if (auto it = enums_.find(key); it != enums_.end()) {
        it->second->dead = true;
        dead_enums_.push_back(std::move(it->second));
        enums_.erase(it);
        found = true;
    }
    if (found) ++generation_;
    return found;
}

}  // namespace ash::proto
