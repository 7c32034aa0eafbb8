#pragma once
// Engine objects and the generational handles that refer to them.
//
// Every engine object (scene objects, components, assets) registers itself in the process-wide
// object table when it is constructed and leaves it when it is destroyed. Code that must not keep
// a raw pointer (scripts above all) holds an ObjectId or a Handle<T> instead and resolves it on
// every use: a destroyed object resolves to nullptr, and a later object that reuses the same slot
// has a different generation, so a stale handle never reaches it.
//
// Threading: the table belongs to the main thread; resolve and create objects there only.

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace ash {

/// A generational reference to an engine object. The default value is the null id.
struct ObjectId {
    uint32_t index = 0;       ///< slot in the object table
    uint32_t generation = 0;  ///< 0 means null; a slot's generation grows each time it is freed

    constexpr bool IsNull() const { return generation == 0; }
    constexpr explicit operator bool() const { return generation != 0; }
    friend constexpr bool operator==(ObjectId a, ObjectId b) = default;
    /// Packs the id into one integer (for hashing and for script-side identity).
    constexpr uint64_t Packed() const { return (uint64_t(generation) << 32) | index; }
};

struct ObjectIdHash {
    size_t operator()(ObjectId id) const noexcept { return std::hash<uint64_t>{}(id.Packed()); }
};

/// Base of every engine object that can be referred to by handle.
/// Objects are neither copyable nor movable: their id is their identity.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /// The object's id; stays valid (resolving to this object) until the destructor runs.
    ObjectId Id() const { return id_; }

    /// The object's display name ("name" of scene objects, asset names, ...).
    const std::string& GetName() const { return name_; }
    virtual void SetName(std::string name) { name_ = std::move(name); }

    /// Name of the object's most derived registered type, as scripts and logs see it.
    virtual const char* TypeName() const { return "Object"; }

    /// Resolves an id to its live object, or nullptr when it is null, destroyed or reused.
    static Object* Resolve(ObjectId id);
    /// Number of live objects (for tests and benchmarks).
    static size_t LiveCount();

protected:
    std::string name_;

private:
    ObjectId id_;
};

/// A typed generational handle. Get() returns nullptr once the object is gone or if the
/// object is not a T.
///
/// Get() first compares the object's own type with T (one pointer comparison) and only falls
/// back to dynamic_cast when they differ, that is for a handle of a base type or of an unrelated
/// type. The object's own type is read from the object, not remembered in the object table: it
/// is only known once the most derived constructor has run, and it changes back while the
/// destructors run, so a remembered type would be wrong exactly where dynamic_cast is careful.
template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(ObjectId id) : id_(id) {}
    Handle(const T* obj) : id_(obj ? obj->Id() : ObjectId{}) {}  // NOLINT: implicit by design

    T* Get() const {
        Object* o = Object::Resolve(id_);
        if (!o) return nullptr;
        if constexpr (requires { static_cast<T*>(o); }) {
            // type_info objects are unique per type in one program; when two copies exist (types
            // seen from several shared libraries) the addresses differ and dynamic_cast decides.
            if (&typeid(*o) == &typeid(T)) return static_cast<T*>(o);
        }
        return dynamic_cast<T*>(o);
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    /// True when the handle was set but its object has been destroyed since.
    bool IsGone() const { return !id_.IsNull() && Object::Resolve(id_) == nullptr; }
    ObjectId Id() const { return id_; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.id_ == b.id_; }

private:
    ObjectId id_;
};

}  // namespace ash
