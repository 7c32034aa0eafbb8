#pragma once
// The component registry: component types by name, with a factory and typed field accessors.
//
// Templates (engine/core/template.h) create components by type name and read and write their
// fields as JSON through this registry. Register each type once at start-up:
//
//   ComponentRegistry::Instance().Register<Spinner>()
//       .Field("speed", &Spinner::speed)            // numbers, bools, strings, vectors, colours
//       .Field("target", &Spinner::target)          // Handle<SceneObject> / Handle<SomeComponent>
//       .Enum("mode", &Spinner::mode, {{"Slow", Spinner::Mode::Slow}, {"Fast", Spinner::Mode::Fast}})
//       .Property("color", &Spinner::color, &Spinner::SetColor);
//
// Field values in JSON: numbers and bools as such, strings as strings, Vector2/3/4 and Quaternion
// as arrays [x, y(, z(, w))], Color as [r, g, b, a], Rect as [x, y, width, height], enums by name
// (integers are read too), lists as arrays, and references to scene objects or components as
// {"path": "relative/path"} (plus "component": type name and, for the n-th of that type,
// "index": n), relative to the template root; null for none.
//
// Threading: register on the main thread before the first World runs; reads are main thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace ash {

/// Turns references into JSON and back; the template code supplies one per copy.
class FieldRefs {
public:
    virtual ~FieldRefs() = default;
    /// JSON for a reference to `target` (a SceneObject or Component), null JSON for none.
    virtual nlohmann::json Write(const Object* target) const = 0;
    /// The object a reference names, or nullptr.
    virtual Object* Read(const nlohmann::json& ref) const = 0;
};

/// How a C++ field type crosses to and from JSON. Specialised below for the supported types.
template <class T, class Enable = void>
struct FieldTraits;

namespace detail {
inline float ArrayAt(const nlohmann::json& j, size_t i, size_t n) {
    if (!j.is_array() || j.size() != n)
        throw std::invalid_argument("expected an array of " + std::to_string(n) + " numbers");
    return j.at(i).get<float>();
}
}  // namespace detail

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const T& v, const FieldRefs&) { return v; }
    static void Read(T& v, const nlohmann::json& j, const FieldRefs&) {
        if constexpr (std::is_same_v<T, bool>) {
            if (!j.is_boolean()) throw std::invalid_argument("expected true or false");
        } else if (!j.is_number()) {
            throw std::invalid_argument("expected a number");
        }
        v = j.get<T>();
    }
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const T& v, const FieldRefs&) {
        return static_cast<std::underlying_type_t<T>>(v);
    }
    static void Read(T& v, const nlohmann::json& j, const FieldRefs&) {
        if (!j.is_number_integer()) throw std::invalid_argument("expected an integer");
        v = static_cast<T>(j.get<std::underlying_type_t<T>>());
    }
};

template <>
struct FieldTraits<std::string> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const std::string& v, const FieldRefs&) { return v; }
    static void Read(std::string& v, const nlohmann::json& j, const FieldRefs&) {
        if (!j.is_string()) throw std::invalid_argument("expected a string");
        v = j.get<std::string>();
    }
};

#define ASH_ARRAY_FIELD(Type, N, ...)                                                       \
    template <>                                                                             \
    struct FieldTraits<Type> {                                                              \
        static constexpr bool kIsRef = false;                                               \
        static nlohmann::json Write(const Type& v, const FieldRefs&);                       \
        static void Read(Type& v, const nlohmann::json& j, const FieldRefs&);               \
    };
ASH_ARRAY_FIELD(Vector2, 2)
ASH_ARRAY_FIELD(Vector3, 3)
ASH_ARRAY_FIELD(Vector4, 4)
ASH_ARRAY_FIELD(Quaternion, 4)
ASH_ARRAY_FIELD(Color, 4)
ASH_ARRAY_FIELD(Rect, 4)
#undef ASH_ARRAY_FIELD

template <class T>
struct FieldTraits<Handle<T>> {
    static_assert(std::is_base_of_v<SceneObject, T> || std::is_base_of_v<Component, T>,
                  "references must point at scene objects or components");
    static constexpr bool kIsRef = true;
    static nlohmann::json Write(const Handle<T>& v, const FieldRefs& refs) { return refs.Write(v.Get()); }
    static void Read(Handle<T>& v, const nlohmann::json& j, const FieldRefs& refs) {
        Object* o = refs.Read(j);
        T* t = dynamic_cast<T*>(o);
        if (o && !t) throw std::invalid_argument("the reference points at the wrong kind of object");
        v = Handle<T>(t);
    }
};

template <class T, class A>
struct FieldTraits<std::vector<T, A>> {
    static constexpr bool kIsRef = FieldTraits<T>::kIsRef;
    static nlohmann::json Write(const std::vector<T, A>& v, const FieldRefs& refs) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : v) out.push_back(FieldTraits<T>::Write(e, refs));
        return out;
    }
    static void Read(std::vector<T, A>& v, const nlohmann::json& j, const FieldRefs& refs) {
        if (!j.is_array()) throw std::invalid_argument("expected a list");
        std::vector<T, A> out;
        out.reserve(j.size());
        for (const auto& e : j) {
            T item{};
            FieldTraits<T>::Read(item, e, refs);
            out.push_back(std::move(item));
        }
        v = std::move(out);
    }
};

/// One field of a registered type. `get` and `set` take the component as its registered type.
struct FieldInfo {
    std::string name;
    bool isReference = false;  // holds references: applied after the whole copy exists
    std::function<nlohmann::json(const Component&, const FieldRefs&)> get;
    std::function<void(Component&, const nlohmann::json&, const FieldRefs&)> set;
};

/// A registered component type.
struct ComponentType {
    std::string name;
    /// Adds a new component of this type to `obj` and returns it.
    std::function<Component*(SceneObject& obj)> create;
    std::vector<FieldInfo> fields;

    const FieldInfo* FindField(std::string_view field) const {
        for (const auto& f : fields)
            if (f.name == field) return &f;
        return nullptr;
    }
};

template <class T>
class ComponentTypeBuilder {
public:
    explicit ComponentTypeBuilder(ComponentType& type) : type_(type) {}

    /// A data member read and written directly.
    template <class V>
    ComponentTypeBuilder& Field(std::string name, V T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.isReference = FieldTraits<V>::kIsRef;
        f.get = [member](const Component& c, const FieldRefs& r) {
            return FieldTraits<V>::Write(static_cast<const T&>(c).*member, r);
        };
        f.set = [member](Component& c, const nlohmann::json& j, const FieldRefs& r) {
            V v{};
            FieldTraits<V>::Read(v, j, r);
            static_cast<T&>(c).*member = std::move(v);
        };
        return Add(std::move(f));
    }

    /// A value read through a getter and written through a setter.
    template <class V, class Getter, class Setter>
    ComponentTypeBuilder& Property(std::string name, Getter getter, Setter setter) {
        FieldInfo f;
        f.name = std::move(name);
        f.isReference = FieldTraits<V>::kIsRef;
        f.get = [getter](const Component& c, const FieldRefs& r) {
            return FieldTraits<V>::Write(std::invoke(getter, static_cast<const T&>(c)), r);
        };
        f.set = [setter](Component& c, const nlohmann::json& j, const FieldRefs& r) {
            V v{};
            FieldTraits<V>::Read(v, j, r);
            std::invoke(setter, static_cast<T&>(c), std::move(v));
        };
        return Add(std::move(f));
    }

    /// An enum member written by name (integers are accepted when reading).
    template <class E>
    ComponentTypeBuilder& Enum(std::string name, E T::*member,
                               std::vector<std::pair<std::string, E>> names) {
        static_assert(std::is_enum_v<E>);
        auto table = std::make_shared<std::vector<std::pair<std::string, E>>>(std::move(names));
        FieldInfo f;
        f.name = std::move(name);
        f.get = [member, table](const Component& c, const FieldRefs&) -> nlohmann::json {
            E v = static_cast<const T&>(c).*member;
            for (const auto& [n, e] : *table)
                if (e == v) return n;
            return static_cast<std::underlying_type_t<E>>(v);
        };
        f.set = [member, table](Component& c, const nlohmann::json& j, const FieldRefs&) {
            if (j.is_number_integer()) {
                static_cast<T&>(c).*member = static_cast<E>(j.get<std::underlying_type_t<E>>());
                return;
            }
            if (!j.is_string()) throw std::invalid_argument("expected a name");
            for (const auto& [n, e] : *table)
                if (n == j.get<std::string>()) {
                    static_cast<T&>(c).*member = e;
                    return;
                }
            throw std::invalid_argument("unknown value \"" + j.get<std::string>() + "\"");
        };
        return Add(std::move(f));
    }

    /// Copies the fields registered for a base type (register the base first).
    template <class Base>
    ComponentTypeBuilder& Inherit();

private:
    ComponentTypeBuilder& Add(FieldInfo f) {
        for (auto& existing : type_.fields)
            if (existing.name == f.name) {
                existing = std::move(f);
                return *this;
            }
        type_.fields.push_back(std::move(f));
        return *this;
    }
    ComponentType& type_;
};

class ComponentRegistry {
public:
    /// The process-wide registry. Transform is registered from the start.
    static ComponentRegistry& Instance();

    /// Registers T under T::kTypeName (set by ASH_COMPONENT), replacing an earlier registration.
    /// T must be default-constructible.
    template <class T>
    ComponentTypeBuilder<T> Register() {
        static_assert(std::is_base_of_v<Component, T>);
        ComponentType& t = types_[T::kTypeName];
        t = ComponentType{};
        t.name = T::kTypeName;
        t.create = [](SceneObject& obj) -> Component* { return obj.AddComponent<T>(); };
        return ComponentTypeBuilder<T>(t);
    }

    /// The registered type, or nullptr.
    const ComponentType* Find(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    ComponentRegistry();
    std::map<std::string, ComponentType, std::less<>> types_;
};

template <class T>
template <class Base>
ComponentTypeBuilder<T>& ComponentTypeBuilder<T>::Inherit() {
    static_assert(std::is_base_of_v<Base, T>);
    if (const ComponentType* base = ComponentRegistry::Instance().Find(Base::kTypeName))
        for (const auto& f : base->fields) Add(f);
    return *this;
}

}  // namespace ash
