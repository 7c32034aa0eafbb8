/*
 * Carries native values into Lua as boxed userdata and back out as typed pointers. A push with an
 * identity key (an object's packed id or a value's address) first looks in a weak cache, and only
 * a miss builds a new Box with the class's metatable. On the way back ToBox recognises a box by
 * its marker, then a handle is resolved to a live object or an owned pointer is walked up the base
 * classes. State::Get has to run first for a Lua state, because it creates the cache table as well
 * as the State that holds the class records.
 */
#include "script/bind/class_info.h"

#include "script/bind/stack_check.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ash::bind {

// Registry keys: the addresses of these are unique light userdata.
static char kStateKey;
static char kCacheKey;
char kBoxMarker;  // present (true) in every instance metatable

// State's constructor is private; this friend lets State::Get create one.
struct StateAccess {
    static State* Make(lua_State* L) { return new State(L); }
};

namespace {

// The registry holds the userdata, so this runs when the Lua state closes and ends the State with
// it.
int StateGc(lua_State* L) {
    auto** p = static_cast<State**>(lua_touserdata(L, 1));
    if (p && *p) {
        delete *p;
        *p = nullptr;
    }
    return 0;
}

int IsNullGlobal(lua_State* L) {
    lua_pushboolean(L, IsNullAt(L, 1));
    return 1;
}

// The weak-valued table mapping identity keys to live userdata.
void PushCache(lua_State* L) {
    lua_pushlightuserdata(L, &kCacheKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// A class without a metatable in this state is refused before anything is allocated. The Box is
// constructed before it gets its metatable, so a finaliser never meets raw memory.
Box* NewBox(lua_State* L, ClassInfo& cls) {
    if (cls.metaRef == LUA_NOREF)
        throw Error("class '" + cls.DisplayName() + "' is not registered with this script state");
    void* mem = lua_newuserdata(L, sizeof(Box));
    Box* box = new (mem) Box();
    box->cls = &cls;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metaRef);
    lua_setmetatable(L, -2);
    return box;
}

// Looks the key at the top up in the cache. On a hit replaces the key with the value and returns
// true; on a miss leaves the key in place.
bool CacheLookup(lua_State* L) {
    PushCache(L);              // key cache
    lua_pushvalue(L, -2);      // key cache key
    lua_rawget(L, -2);         // key cache value
    if (!lua_isnil(L, -1)) {
        lua_replace(L, -3);    // value cache
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 2);             // key
    return false;
}

// Stack: key box  ->  box
void CacheStore(lua_State* L) {
    PushCache(L);              // key box cache
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);         // key box cache
    lua_pop(L, 1);
    lua_replace(L, -2);        // box
}

// The eight raw bytes make an exact key, whereas a double holds every integer only up to 2^53.
// Being a string, the key also cannot equal the light userdata keys that PushOwned uses.
void PushIdKey(lua_State* L, ash::ObjectId id) {
    uint64_t packed = id.Packed();
    char bytes[sizeof packed];
    std::memcpy(bytes, &packed, sizeof packed);
    lua_pushlstring(L, bytes, sizeof bytes);
}

}  // namespace

size_t NewTypeSlot() {
    // Atomic, so two types asking at once from different threads get different numbers.
    static std::atomic<size_t> next{0};
    return next++;
}

std::string ClassInfo::DisplayName() const {
    if (registered) return name;
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && demangled ? demangled : type.name();
    // The demangled text comes from malloc and has to be freed; after a failure the pointer is
    // null, which free accepts.
    std::free(demangled);
    return out;
}

State::State(lua_State* L) : main_(L), token_(std::make_shared<StateToken>()) { token_->L = L; }

State::~State() {
    // Refs still pending are dropped without luaL_unref, as the registry they belong to goes away
    // with the Lua state.
    std::lock_guard<std::mutex> lock(token_->pendingMutex);
    token_->alive = false;
    token_->pendingUnrefs.clear();
}

State& State::Get(lua_State* L) {
    lua_pushlightuserdata(L, &kStateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto** p = static_cast<State**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (p && *p) return **p;

    // The holder stays null until the State exists, so StateGc finds nothing to delete if a Lua
    // error strikes in between.
    auto** holder = static_cast<State**>(lua_newuserdata(L, sizeof(State*)));
    *holder = nullptr;
    lua_newtable(L);
    lua_pushcfunction(L, &StateGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    *holder = StateAccess::Make(L);
    lua_pushlightuserdata(L, &kStateKey);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, &kCacheKey);
    lua_newtable(L);
    lua_newtable(L);
    // Weak values let the collector take a userdata that only the cache still refers to; the next
    // push of that object then makes a new one.
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, &IsNullGlobal);
    lua_setglobal(L, "IsNull");
    return **holder;
}

ClassInfo* State::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

ClassInfo& State::Create(std::type_index type) {
    ClassInfo& c = classes_.emplace_back();
    c.state = this;
    c.type = type;
    byType_[type] = &c;
    return c;
}

void State::FlushPendingUnrefs() {
    if (!token_->hasPending.load(std::memory_order_acquire)) return;
    std::vector<int> refs;
    {
        // The list is swapped out under the lock and released after it, so other threads wait only
        // for the swap and not for the Lua calls.
        std::lock_guard<std::mutex> lock(token_->pendingMutex);
        refs.swap(token_->pendingUnrefs);
        token_->hasPending.store(false, std::memory_order_release);
    }
    for (int r : refs) luaL_unref(main_, LUA_REGISTRYINDEX, r);
}

Box* ToBox(lua_State* L, int idx) {
    ASH_LUA_STACK_CHECK(L, 0);
    if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
    if (!lua_getmetatable(L, idx)) return nullptr;
    lua_pushlightuserdata(L, &kBoxMarker);
    // A raw read skips metamethods, so testing a foreign userdata runs no script code.
    lua_rawget(L, -2);
    bool ours = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return ours ? static_cast<Box*>(lua_touserdata(L, idx)) : nullptr;
}

void PushObject(lua_State* L, ash::Object* obj, ClassInfo& staticCls) {
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    // The object's dynamic type is looked up, so a derived object passed through a base pointer
    // still shows its own members. A record that exists but has no metatable yet cannot make a
    // box, hence the fallback.
    ClassInfo* cls = State::Get(L).Find(typeid(*obj));
    if (!cls || cls->metaRef == LUA_NOREF) cls = &staticCls;
    PushObjectId(L, obj->Id(), *cls);
}

void PushObjectId(lua_State* L, ash::ObjectId id, ClassInfo& cls) {
    ASH_LUA_STACK_CHECK(L, 1);
    if (id.IsNull()) {
        lua_pushnil(L);
        return;
    }
    PushIdKey(L, id);
    // A hit returns the existing userdata with the class it was first pushed as, even if cls
    // differs now.
    if (CacheLookup(L)) return;
    Box* box = NewBox(L, cls);
    box->handle = true;
    box->id = id;
    CacheStore(L);
}

void PushOwned(lua_State* L, std::shared_ptr<void> keep, void* ptr, ClassInfo& cls, bool shareIdentity) {
    ASH_LUA_STACK_CHECK(L, 1);
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    if (shareIdentity) {
        lua_pushlightuserdata(L, ptr);
        // On a hit the passed keep is simply released, since the userdata found has its own.
        if (CacheLookup(L)) return;
    }
    Box* box = NewBox(L, cls);
    box->keep = std::move(keep);
    box->ptr = ptr;
    if (shareIdentity) CacheStore(L);
}

void* TestInstance(lua_State* L, int idx, ClassInfo& target, bool* dead) {
    if (dead) *dead = false;
    Box* box = ToBox(L, idx);
    if (!box) return nullptr;
    if (box->handle) {
        // Without fromObject the target is no engine-object class, so this is a plain mismatch and
        // dead stays false even if the object is gone.
        if (!target.fromObject) return nullptr;
        ash::Object* obj = ash::Object::Resolve(box->id);
        if (!obj) {
            // The object's type cannot be checked any more; any engine-object parameter fits, so
            // that the caller reports the destroyed object rather than a type mismatch.
            if (dead) *dead = true;
            return nullptr;
        }
        return target.fromObject(obj);
    }
    return BoxInstance(*box, target);
}

void* BoxInstance(const Box& box, const ClassInfo& target) {
    if (box.handle) {
        if (!target.fromObject) return nullptr;
        ash::Object* obj = ash::Object::Resolve(box.id);
        return obj ? target.fromObject(obj) : nullptr;
    }
    void* p = box.ptr;
    // Each step up may shift the pointer, so it is converted along with the class. With a Derived
    // box and a Base target, the first round does not match, upcast turns the pointer into a Base
    // one, and the second round returns it. Records are compared by address, so both must come
    // from the same State.
    for (const ClassInfo* c = box.cls; c; c = c->base) {
        if (c == &target) return p;
        if (!c->upcast) break;
        p = c->upcast(p);
    }
    return nullptr;
}

void* CheckInstance(lua_State* L, int idx, ClassInfo& target) {
    bool dead = false;
    if (void* p = TestInstance(L, idx, target, &dead)) return p;
    // dead is set only after a box was found, so ToBox cannot give null here.
    if (dead) throw Error("attempt to use a destroyed " + ToBox(L, idx)->cls->DisplayName());
    throw TypeError(target.DisplayName() + " expected, got " + TypeNameAt(L, idx));
}

std::shared_ptr<void> SharedOf(lua_State* L, int idx, ClassInfo& target) {
    Box* box = ToBox(L, idx);
    if (!box || box->handle) return {};
    void* p = TestInstance(L, idx, target);
    if (!p) return {};
    if (box->inlined) {
        // The value dies with its userdata; whoever asks for shared ownership may keep it longer.
        if (!box->cls->shareInline) return {};
        // The index is made absolute so that it still names the same value if the callee pushes:
        // with 5 values on the stack, -2 becomes 5 - 2 + 1 = 4. Pseudo-indices are passed as they
        // are.
        box->cls->shareInline(L, idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1, *box);
        // The value has moved to the heap, so the pointer found earlier is stale and is looked up
        // again.
        if (box->inlined || !(p = BoxInstance(*box, target))) return {};
    }
    // Shares ownership with keep but points at p, which may be a base part of the kept value.
    return std::shared_ptr<void>(box->keep, p);
}

std::string TypeNameAt(lua_State* L, int idx) {
    if (Box* box = ToBox(L, idx)) {
        std::string n = box->cls->DisplayName();
        if (box->handle && !ash::Object::Resolve(box->id)) n += " (destroyed)";
        return n;
    }
    if (lua_type(L, idx) == LUA_TNONE) return "no value";
    return lua_typename(L, lua_type(L, idx));
}

std::string DescribeType(lua_State* L, const TypeDesc& t) {
    if (t.cls) {
        // The name is looked up at the time of the call, because a class may be registered after
        // the description was made.
        if (ClassInfo* c = State::Get(L).Find(*t.cls); c && c->registered) return c->FullName();
        return "userdata";
    }
    return t.name;
}

bool IsNullAt(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return true;
    // Only handles can be null in this sense; an owned value gives false, and so do false and 0.
    if (Box* box = ToBox(L, idx)) return box->handle && !ash::Object::Resolve(box->id);
    return false;
}

}  // namespace ash::bind
