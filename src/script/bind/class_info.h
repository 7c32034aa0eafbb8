#pragma once
// Per-state bookkeeping of the binding layer: registered classes, their members, the userdata
// boxes through which native values live in Lua, and the errors bound calls raise.
//
// Threading: everything here belongs to the thread that runs the Lua state (the main thread).

#include <lua.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"

namespace ash::bind {

/// A failure inside a bound call. The call boundary turns it (like any std::exception) into a Lua
/// error carrying the message; it never unwinds through Lua frames.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A value on the Lua stack that does not convert to the wanted native type. The call boundary
/// reports it as "bad argument #n to 'Class.Member' (message)".
class TypeError : public Error {
public:
    using Error::Error;
};

/// A script-facing description of a native type, for error texts and the catalogue.
struct TypeDesc {
    std::string name;                     ///< "integer", "string", ...; empty for bound classes
    std::optional<std::type_index> cls;   ///< set for bound classes (name resolved per state)
};

enum class MemberKind { Method, Static, Property, Field, Enum, Constant };

class State;
struct ClassInfo;
struct Box;

/// One callable signature of a method or static function.
struct Overload {
    int minArgs = 0;  ///< script-visible arguments (self excluded) that must be given
    int maxArgs = 0;  ///< script-visible arguments the signature takes
    /// Scores how well the stack from `first` on fits: 0 rejects, higher is a closer fit.
    std::function<int(lua_State*, int first)> match;
    /// Converts the arguments, calls, pushes the results and returns their count.
    std::function<int(lua_State*, int first, const Overload&)> call;
    /// Methods whose self is a bound class: finds that class's record in a state (set on
    /// registration into `selfCls`), so that calls recognise their self by its metatable.
    ClassInfo* (*selfInfo)(State&) = nullptr;
    ClassInfo* selfCls = nullptr;
    /// Methods: a lua_CFunction (upvalue 1: the Member) that makes this call without the general
    /// dispatch while it is the member's only overload, and the callable it invokes.
    lua_CFunction direct = nullptr;
    std::shared_ptr<const void> callable;
    std::vector<TypeDesc> args;  ///< script-visible argument types
    TypeDesc returns;
};

/// A named member of a class (instance side or static side).
struct Member {
    std::string name;
    MemberKind kind = MemberKind::Method;
    bool isStatic = false;
    bool readOnly = false;
    ClassInfo* owner = nullptr;
    std::vector<Overload> overloads;  ///< methods and static functions
    int fnRef = LUA_NOREF;            ///< registry ref of the Lua closure calling `overloads`
    /// Pushes the value. Instance members find self at stack index 1.
    std::function<void(lua_State*)> get;
    /// Assigns the value found at `valueIndex`. Instance members find self at stack index 1.
    std::function<void(lua_State*, int valueIndex)> set;
    TypeDesc type;         ///< properties, fields
    nlohmann::json value;  ///< constants and enums, for the catalogue
};

/// A registered native class as this Lua state knows it.
struct ClassInfo {
    State* state = nullptr;  ///< the binding state of the Lua state this record belongs to
    std::type_index type = typeid(void);
    std::string name;        ///< script name without namespace ("ByteBuffer")
    std::string ns;          ///< namespace table path ("Ashframe"), empty for none
    bool global = true;      ///< also reachable as a bare global
    bool registered = false; ///< false while only referred to (as a base or argument type)
    ClassInfo* base = nullptr;
    void* (*upcast)(void*) = nullptr;            ///< this class's pointer to the base's pointer
    void* (*fromObject)(ash::Object*) = nullptr; ///< checked cast for engine objects
    bool isObject = false;                       ///< derived from ash::Object: crosses as handle
    std::map<std::string, Member, std::less<>> members;  ///< instance side
    std::map<std::string, Member, std::less<>> statics;  ///< static side
    int tableRef = LUA_NOREF;  ///< the class table scripts see
    int metaRef = LUA_NOREF;   ///< metatable of its instances
    const void* metaPtr = nullptr;  ///< the same metatable's address, for identity checks
    int cacheRef = LUA_NOREF;  ///< instances' method cache, name -> closure (emptied when functions are added)
    /// Instances that live inside their userdata (boxes with `inlined` set, made by the class's
    /// own code): their metatable, the instance metatable without __gc (such a userdata needs no
    /// finaliser, which keeps the collector's work per object small), and its address.
    int inlineMetaRef = LUA_NOREF;
    const void* inlineMetaPtr = nullptr;
    /// Gives an inlined instance at `idx` shared ownership, when native code asks for a
    /// shared_ptr to it (it may then outlive the userdata): moves or copies the value to the
    /// heap, sets the box's keep and ptr, clears `inlined` and gives the userdata the metatable
    /// of metaRef. Without it such a request fails as for a value of another type.
    void (*shareInline)(lua_State* L, int idx, Box& box) = nullptr;

    /// "Ashframe.ByteBuffer" or "ByteBuffer".
    std::string FullName() const { return ns.empty() ? name : ns + "." + name; }
    /// Script name, or the C++ type name while the class is not registered.
    std::string DisplayName() const;
    bool IsA(const ClassInfo* other) const {
        for (const ClassInfo* c = this; c; c = c->base)
            if (c == other) return true;
        return false;
    }
};

/// A registered enum table (outside any class), for the catalogue.
struct EnumInfo {
    std::string name;
    std::string ns;
    std::vector<std::pair<std::string, int64_t>> values;
    int tableRef = LUA_NOREF;
};

/// Liveness of a Lua state, for the references that outlive it. Tokens are never freed (a
/// process keeps one per state it ever opened, about a hundred bytes each), so references hold
/// a plain pointer and copying one touches no reference count.
struct StateToken {
    lua_State* L = nullptr;
    bool alive = true;
    std::thread::id owner = std::this_thread::get_id();
    std::mutex pendingMutex;
    std::vector<int> pendingUnrefs;  ///< refs released on another thread, freed on the owner's
    std::atomic<bool> hasPending{false};  ///< pendingUnrefs is not empty (set and cleared under the lock)
};

/// The userdata through which a native value lives in Lua.
struct Box {
    ClassInfo* cls = nullptr;
    bool handle = false;         ///< engine object: resolve `id` on every use
    bool inlined = false;        ///< the value lives in the userdata after the box (see ClassInfo::inlineMetaRef)
    ash::ObjectId id;
    std::shared_ptr<void> keep;  ///< owned values: keeps the value alive while Lua holds it
    void* ptr = nullptr;         ///< owned values: the value, as a pointer to `cls`'s type
};

/// The binding layer's state for one lua_State, created on first use and destroyed by lua_close.
class State {
public:
    /// The state of `L` (any thread of it); creates it on first use.
    static State& Get(lua_State* L);
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    lua_State* Main() const { return main_; }
    StateToken* Token() const { return token_; }

    /// The class record for C++ type T, created (unregistered) on first use.
    template <class T>
    ClassInfo& Info();
    ClassInfo* Find(std::type_index type) const;
    const std::deque<ClassInfo>& Classes() const { return classes_; }
    std::vector<EnumInfo>& Enums() { return enums_; }

    /// Releases references that were dropped on other threads.
    void FlushPendingUnrefs();

    /// Set when an instance method cache takes an entry; adding functions empties the caches
    /// only then, so that registering thousands of functions never walks them all each time.
    bool methodCachesFilled = false;
    /// Registry reference of the compiled chunk that makes an instance __index (compiled once
    /// per state, called once per class).
    int instanceIndexChunkRef = LUA_NOREF;

private:
    explicit State(lua_State* L);
    friend struct StateAccess;
    ClassInfo& Create(std::type_index type);

    lua_State* main_;
    StateToken* token_;
    std::deque<ClassInfo> classes_;  // deque: members are referred to by pointer
    std::unordered_map<std::type_index, ClassInfo*> byType_;
    std::vector<ClassInfo*> bySlot_;  // indexed by TypeSlot<T>()
    std::vector<EnumInfo> enums_;
};

template <class T>
void* UpcastObject(ash::Object* o) {
    // An object of exactly T (the usual case) needs no dynamic_cast; as in ash::Handle::Get,
    // differing type_info addresses leave the decision to dynamic_cast.
    if constexpr (requires { static_cast<T*>(o); })
        if (&typeid(*o) == &typeid(T)) return static_cast<T*>(o);
    return dynamic_cast<T*>(o);
}

/// A small process-wide number per C++ type, for constant-time class lookups.
size_t NewTypeSlot();
template <class T>
size_t TypeSlot() {
    static const size_t slot = NewTypeSlot();
    return slot;
}

template <class T>
ClassInfo& State::Info() {
    size_t slot = TypeSlot<T>();
    if (slot < bySlot_.size() && bySlot_[slot]) return *bySlot_[slot];
    ClassInfo* c = Find(typeid(T));
    if (!c) {
        c = &Create(typeid(T));
        if constexpr (std::is_base_of_v<ash::Object, T>) {
            c->isObject = true;
            c->fromObject = &UpcastObject<T>;
        }
    }
    if (slot >= bySlot_.size()) bySlot_.resize(slot + 1, nullptr);
    bySlot_[slot] = c;
    return *c;
}

// --- boxes -------------------------------------------------------------------------------------

/// The box at `idx`, or nullptr when the value is not one of ours.
Box* ToBox(lua_State* L, int idx);
/// Pushes an engine object as a handle (nil for nullptr). The same object always yields the same
/// userdata while Lua holds it. `staticCls` is used when the dynamic type is not registered.
void PushObject(lua_State* L, ash::Object* obj, ClassInfo& staticCls);
/// Pushes a handle to an id that may already be dead (scripts then see a destroyed object).
void PushObjectId(lua_State* L, ash::ObjectId id, ClassInfo& cls);
/// Pushes an owned value. With `shareIdentity`, the same pointer yields the same userdata.
void PushOwned(lua_State* L, std::shared_ptr<void> keep, void* ptr, ClassInfo& cls, bool shareIdentity);
/// The instance at `idx` as a pointer to `target`'s type, or nullptr when it is not one.
/// `*dead` is set when it is a handle to a destroyed object and `target` is an engine-object class.
void* TestInstance(lua_State* L, int idx, ClassInfo& target, bool* dead = nullptr);
/// Like TestInstance but throws TypeError (wrong value) or Error (destroyed object).
void* CheckInstance(lua_State* L, int idx, ClassInfo& target);
/// The instance in `box` as a pointer to `target`'s type, or nullptr when it is not one (a
/// destroyed object included).
void* BoxInstance(const Box& box, const ClassInfo& target);
/// The instance at `idx` when it is a box of exactly `cls` (recognised by its metatable) and,
/// for engine objects, alive; otherwise nullptr, and the general check decides.
inline void* ExactInstance(lua_State* L, int idx, const ClassInfo* cls) {
    if (!cls || !cls->metaPtr || lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    const void* mt = lua_topointer(L, -1);
    lua_pop(L, 1);
    if (mt != cls->metaPtr && mt != cls->inlineMetaPtr) return nullptr;
    const Box& box = *static_cast<Box*>(lua_touserdata(L, idx));
    if (!box.handle && box.cls == cls) return box.ptr;  // an owned value of exactly this class
    return BoxInstance(box, *cls);
}
/// CheckInstance for the bound class T. The box at `idx` leads to its state's class records
/// directly; anything else takes the general path, which explains the failure.
template <class T>
T& CheckBound(lua_State* L, int idx) {
    if (Box* box = ToBox(L, idx))
        if (void* p = BoxInstance(*box, box->cls->state->Info<T>())) return *static_cast<T*>(p);
    return *static_cast<T*>(CheckInstance(L, idx, State::Get(L).Info<T>()));
}
/// The owning pointer of an owned box fitting `target`, or empty.
std::shared_ptr<void> SharedOf(lua_State* L, int idx, ClassInfo& target);
/// "number", "string", "nil", "ByteBuffer", ... for error texts.
std::string TypeNameAt(lua_State* L, int idx);
/// The display name of a type description in this state.
std::string DescribeType(lua_State* L, const TypeDesc& t);

/// True when `v` is nil, absent, or a handle whose object has been destroyed.
bool IsNullAt(lua_State* L, int idx);

}  // namespace ash::bind
