/*
 * Makes C++ classes, functions and enums usable from Lua and turns native exceptions into Lua
 * errors. Registration starts with BeginClass or BeginEnum, which create the Lua tables. The
 * functions adding members then record them in the class's maps and place functions in those
 * tables. At run time a call goes through Guarded to CallOverloads, which picks an overload by the
 * arguments on the stack, while reads and writes of members go through the index handlers to the
 * same maps. Closures hold plain pointers to ClassInfo and Member, so both must stay at their
 * addresses while the state can run scripts. Modules queue their registration functions in a
 * process-wide list, which OpenModules runs on a given state.
 */
#include "script/bind/registry.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include "script/bind/stack_check.h"

namespace ash::bind {

// Only the address matters here: BeginClass uses it as a light userdata key in the instance
// metatables, which no string key can equal.
extern char kBoxMarker;

namespace detail {
namespace {

// An error whose text is already complete (no member name to prefix).
class Formatted : public Error {
public:
    using Error::Error;
};

using Impl = int (*)(lua_State*);

// Runs a binding inside a C++ frame of its own: exceptions are caught here and turned into an
// error message on the stack, so the caller can raise it once no C++ object is alive.
int RunGuarded(lua_State* L, Impl f) {
    int top = lua_gettop(L);
    try {
        int n = f(L);
#ifndef NDEBUG
        // The stack must hold exactly n more values than on entry, so a binding has to remove its
        // temporaries. With two arguments and one result the top must end at 3.
        if (lua_gettop(L) != top + n) {
            int grew = lua_gettop(L) - top;
            throw Formatted("stack imbalance in a binding: " + std::to_string(n) +
                            " results returned, but the stack grew by " + std::to_string(grew));
        }
#endif
        return n;
    } catch (const std::exception& e) {
        // Whatever the binding had pushed before it threw is dropped, so the message ends up
        // directly above the arguments.
        lua_settop(L, top);
        luaL_where(L, 1);
        lua_pushstring(L, e.what());
        lua_concat(L, 2);
        // A negative count cannot be a number of results, so it tells Guarded that the message is
        // on top of the stack.
        return -1;
    }
}

// The implementation is a template argument, so each one gets its own lua_CFunction and no upvalue
// is spent on it. Upvalue 1 inside F is therefore the one given to the closure that was pushed.
template <Impl F>
int Guarded(lua_State* L) {
    int n = RunGuarded(L, F);
    // lua_error may leave by longjmp, which runs no destructors. This frame holds nothing but an
    // int, and the exception is already destroyed by now.
    if (n < 0) return lua_error(L);
    return n;
}

std::string Qualified(const Member& m) { return m.owner->name + "." + m.name; }

std::string Signature(lua_State* L, const Overload& o) {
    std::string s = "(";
    for (size_t i = 0; i < o.args.size(); ++i) {
        if (i) s += ", ";
        s += DescribeType(L, o.args[i]);
    }
    return s + ")";
}

std::string GivenTypes(lua_State* L, int from) {
    std::string s = "(";
    for (int i = from; i <= lua_gettop(L); ++i) {
        if (i > from) s += ", ";
        s += TypeNameAt(L, i);
    }
    return s + ")";
}

// `given` leaves out self, while `first` is the stack index of self for a method and of the first
// argument for a static. The result refers into m.overloads, so it is valid until an overload is
// added.
const Overload& Select(lua_State* L, const Member& m, int first, int given) {
    if (m.overloads.size() == 1) {
        const Overload& o = m.overloads.front();
        if (given >= o.minArgs && given <= o.maxArgs) return o;  // its own checks explain a misfit
    } else {
        // Argument count first: signatures taking exactly as many as given, then those that can
        // leave trailing arguments out. Within a tier the closest type fit wins, then the first.
        for (int tier = 0; tier < 2; ++tier) {
            // For overloads taking (a) and (a, optional b), one given argument picks the first in
            // tier 0 if its type fits. The second is tried in tier 1, because 1 lies between its
            // minimum and below its maximum of 2.
            const Overload* best = nullptr;
            int bestScore = 0;
            for (const Overload& o : m.overloads) {
                bool fits = tier == 0 ? given == o.maxArgs : (given >= o.minArgs && given < o.maxArgs);
                if (!fits) continue;
                int score = o.match(L, first);
                // A score of 0 means no match, as best starts there. The strict comparison keeps
                // the earlier overload on equal scores, so the order of registration matters.
                if (score > bestScore) {
                    best = &o;
                    bestScore = score;
                }
            }
            if (best) return *best;
        }
    }
    std::string takes;
    for (size_t i = 0; i < m.overloads.size(); ++i) {
        if (i) takes += " or ";
        takes += Signature(L, m.overloads[i]);
    }
    // For a method the listing starts one slot after self, so that the given types line up with
    // the signatures shown next to them.
    throw Formatted("'" + Qualified(m) + "' cannot be called with " +
                    GivenTypes(L, first + (m.isStatic ? 0 : 1)) + "; it takes " + takes);
}

// Called when a method call failed: a self that is no instance (usually obj.Method(...) written
// for obj:Method(...)) explains the failure better than the argument list does.
void CheckSelf(lua_State* L, const Member& m, int first) {
    // A static has no self, so its first slot is an ordinary argument. An instance whose object is
    // gone counts as a proper self here, and the caller's own error stands.
    if (m.isStatic) return;
    bool dead = false;
    if (!TestInstance(L, first, *m.owner, &dead) && !dead)
        throw Formatted("calling '" + Qualified(m) + "' on bad self (" + m.owner->name + " expected, got " +
                        TypeNameAt(L, first) + "; call it with ':')");
}

// Rethrows the exception in flight as the error scripts see: argument errors name the argument
// (or the bad self), other native errors the operation. Anything that is no std::exception goes
// on unchanged.
[[noreturn]] void RethrowFormatted(lua_State* L, const Member& m, int first) {
    // The bare throw needs an exception in flight, so this may run only inside a catch block.
    // Formatted has to be caught first: the std::exception handler would otherwise put the
    // member's name before a finished text again.
    try {
        throw;
    } catch (const Formatted&) {
        throw;
    } catch (const ArgumentError& e) {
        // This throws in place of the argument error when self is the real cause. Otherwise
        // argument 0 stands for self and higher numbers count from the first argument after it.
        CheckSelf(L, m, first);
        if (e.arg == 0) throw Formatted("calling '" + Qualified(m) + "' on bad self (" + e.what() + ")");
        throw Formatted("bad argument #" + std::to_string(e.arg) + " to '" + Qualified(m) + "' (" + e.what() + ")");
    } catch (const std::exception& e) {
        // Native errors often start with the operation's own name; say it only once.
        std::string what = e.what();
        // An error "Load: no file" from member Load of class Res becomes "Res.Load: no file"
        // instead of naming Load twice.
        if (std::string lead = m.name + ": "; what.rfind(lead, 0) == 0) what.erase(0, lead.size());
        throw Formatted(Qualified(m) + ": " + what);
    }
}

int CallOverloads(lua_State* L, Member& m, int first) {
    // For obj:Move(1, 2) the top is 3 and first is 1, which gives 3 - 1 + 1 - 1 = 2. For
    // obj.Move() the result is -1, which fits no overload taking zero or more arguments, and
    // CheckSelf then explains the missing self.
    int given = lua_gettop(L) - first + 1 - (m.isStatic ? 0 : 1);
    try {
        const Overload* o = nullptr;
        try {
            o = &Select(L, m, first, given);
        } catch (const Formatted&) {
            CheckSelf(L, m, first);
            throw;
        }
        return o->call(L, first, *o);
    } catch (...) {
        RethrowFormatted(L, m, first);
    }
}

int CallMemberImpl(lua_State* L) {
    // The upvalue is the Member and not one overload, so overloads added after the closure was
    // made take part in the next call.
    auto* m = static_cast<Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    return CallOverloads(L, *m, 1);
}

}  // namespace

int CallMember(lua_State* L) { return Guarded<CallMemberImpl>(L); }

// Call this from within a catch block. It leaves one string, the message with the script position,
// above `top` and does not raise it. That is left to the caller, once its own C++ objects are
// gone.
void PushCallError(lua_State* L, const Member& m, int first, int top) {
    std::string msg;
    try {
        // The same translation as CallOverloads, then RunGuarded's.
        RethrowFormatted(L, m, first);
    } catch (const std::exception& e) {
        msg = e.what();
    }
    lua_settop(L, top);
    luaL_where(L, 1);
    lua_pushlstring(L, msg.data(), msg.size());
    lua_concat(L, 2);
}

#ifndef NDEBUG
void CheckBalance(lua_State* L, int top, int n) {
    if (lua_gettop(L) != top + n) {
        int grew = lua_gettop(L) - top;
        throw Formatted("stack imbalance in a binding: " + std::to_string(n) + " results returned, but the stack grew by " +
                        std::to_string(grew));
    }
}
#endif

namespace {

int ClassCallImpl(lua_State* L) {
    auto* c = static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto it = c->statics.find("New");
    // An overload without `call` is the mere description that AddRawFunction stores. CallOverloads
    // could not run it, so such a New does not make the class callable.
    if (it == c->statics.end() || it->second.overloads.empty() || !it->second.overloads.front().call)
        throw Formatted("'" + c->name + "' cannot be constructed by scripts");
    // Arguments start at slot 2, since __call receives the class table itself in slot 1. For
    // Class(5) that gives 2 - 2 + 1 = 1 argument.
    return CallOverloads(L, it->second, 2);
}

void GetValue(lua_State* L, Member& m) {
    try {
        m.get(L);
    } catch (const ArgumentError& e) {
        throw Formatted(Qualified(m) + ": " + e.what());
    } catch (const Formatted&) {
        throw;
    } catch (const std::exception& e) {
        throw Formatted(Qualified(m) + ": " + e.what());
    }
}

void SetValue(lua_State* L, Member& m, int valueIdx) {
    if (m.readOnly || !m.set) throw Formatted("'" + Qualified(m) + "' is read-only");
    try {
        m.set(L, valueIdx);
    } catch (const ArgumentError& e) {
        // Argument 0 is self, so the text must not blame the assigned value.
        if (e.arg == 0) throw Formatted(Qualified(m) + ": " + e.what());
        throw Formatted("bad value for '" + Qualified(m) + "' (" + e.what() + ")");
    } catch (const Formatted&) {
        throw;
    } catch (const std::exception& e) {
        throw Formatted(Qualified(m) + ": " + e.what());
    }
}

int IsNullMethodImpl(lua_State* L) {
    lua_pushboolean(L, IsNullAt(L, 1));
    return 1;
}

// The walk goes from the derived class to its bases, so the nearest member of a name hides those
// further up. Returns nullptr when no class in the chain has it.
Member* FindInstanceMember(ClassInfo* cls, std::string_view key) {
    for (ClassInfo* c = cls; c; c = c->base) {
        auto it = c->members.find(key);
        if (it != c->members.end()) return &it->second;
    }
    return nullptr;
}

// Upvalue 1: the class's method cache (name -> closure), filled on first lookup of each method.
int InstanceIndexImpl(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    Box* box = ToBox(L, 1);
    if (!box || lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, 2, &len);
    std::string_view key(s, len);
    if (Member* m = FindInstanceMember(box->cls, key)) {
        if (m->kind == MemberKind::Method) {
            // The stack becomes function, key, function. The rawset takes the upper two and the
            // first function remains as the result. An inherited method is stored in the cache of
            // the instance's own class, which is why ClearMethodCaches has to visit all classes.
            lua_rawgeti(L, LUA_REGISTRYINDEX, m->fnRef);
            lua_pushvalue(L, 2);
            lua_pushvalue(L, -2);
            lua_rawset(L, lua_upvalueindex(1));
            box->cls->state->methodCachesFilled = true;
        } else {
            // Values are not cached: the getter has to run on each read, as the native value may
            // have changed.
            GetValue(L, *m);
        }
        return 1;
    }
    // Reached after the member search failed, so a class's own member called IsNull takes
    // precedence over this built-in one.
    if (key == "IsNull") lua_pushcfunction(L, &Guarded<IsNullMethodImpl>);
    else lua_pushnil(L);
    return 1;
}

// The instances' __index: a Lua function, so that a cached method is found by a plain table read
// (which the JIT compiles) and only a miss crosses into C. The miss is a tail call, so errors it
// raises name the script's line, as they would from a C metamethod.
const char kInstanceIndexSource[] =
    "local cache, miss = ...\n"
    "return function(self, key) local v = cache[key] if v ~= nil then return v end return miss(self, key) end";

// Pushes the __index function of `cls`'s instances, creating its method cache.
void PushInstanceIndex(lua_State* L, ClassInfo& cls) {
    ASH_LUA_STACK_CHECK(L, 1);
    // The chunk is compiled once per state; each call of it makes a new closure over its arguments.
    int& chunk = cls.state->instanceIndexChunkRef;
    // luaL_ref pops the compiled chunk and stores its slot through the reference to the state's
    // field, so the next class skips the compilation.
    if (chunk == LUA_NOREF) {
        if (luaL_loadbuffer(L, kInstanceIndexSource, sizeof kInstanceIndexSource - 1, "=[binding]") != 0)
            throw std::logic_error(std::string("instance lookup does not compile: ") + lua_tostring(L, -1));
        chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    // This second reference to the cache table lets ClearMethodCaches reach it. The Lua function
    // and the C miss handler hold the same table, so it has to be emptied in place and not
    // replaced.
    cls.cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &Guarded<InstanceIndexImpl>, 1);
    // Calls the chunk with the cache and the miss handler, and leaves the __index function as the
    // one new value on the stack.
    lua_call(L, 2, 1);
}

int InstanceNewIndexImpl(lua_State* L) {
    Box* box = ToBox(L, 1);
    if (!box) throw Formatted("bad self for a member assignment");
    // The type is tested before lua_tostring because that call would turn a number key into a
    // string in place. Keys of other types appear as "?" in the error.
    std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
    Member* m = lua_type(L, 2) == LUA_TSTRING ? FindInstanceMember(box->cls, key) : nullptr;
    if (!m) throw Formatted("'" + box->cls->name + "' has no member '" + key + "' to assign");
    if (m->kind == MemberKind::Method) throw Formatted("cannot assign to the method '" + Qualified(*m) + "'");
    SetValue(L, *m, 3);
    return 0;
}

int InstanceGc(lua_State* L) {
    // Lua owns the memory of the userdata and frees it after this handler, so the destructor is
    // run by hand and nothing is deleted.
    static_cast<Box*>(lua_touserdata(L, 1))->~Box();
    return 0;
}

int InstanceToStringImpl(lua_State* L) {
    Box* box = ToBox(L, 1);
    if (!box) {
        lua_pushliteral(L, "?");
        return 1;
    }
    std::string text = box->cls->name;
    if (box->handle) {
        // A handle is looked up by id on each call, because the native object may be destroyed
        // while scripts still hold the box. The text is then the class name with " (destroyed)".
        ash::Object* obj = ash::Object::Resolve(box->id);
        text += obj ? ": " + obj->GetName() : " (destroyed)";
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, ": %p", box->ptr);
        text += buf;
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Lua asks here after a raw read of the class table found nothing, so that table is not searched
// again. At each level a static with a getter comes before the functions and script additions in
// the base's table.
int ClassIndexImpl(lua_State* L) {
    auto* c0 = static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    std::string_view key = lua_tostring(L, 2);
    for (ClassInfo* c = c0; c; c = c->base) {
        auto it = c->statics.find(key);
        if (it != c->statics.end() && it->second.get) {
            GetValue(L, it->second);
            return 1;
        }
        // A base that BeginClass has not set up has no table, but its own bases are still
        // searched.
        if (c != c0 && c->tableRef != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->tableRef);
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) {
                // Removes the base table from under the value, so that exactly one extra value is
                // on the stack when 1 is returned.
                lua_remove(L, -2);
                return 1;
            }
            lua_pop(L, 2);
        }
    }
    lua_pushnil(L);
    return 1;
}

int ClassNewIndexImpl(lua_State* L) {
    auto* c0 = static_cast<ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) == LUA_TSTRING) {
        std::string_view key = lua_tostring(L, 2);
        for (ClassInfo* c = c0; c; c = c->base) {
            auto it = c->statics.find(key);
            if (it == c->statics.end()) continue;
            Member& m = it->second;
            // A property or field found in a base class is set there, so an assignment through a
            // derived class changes the shared native value and adds nothing to the derived table.
            if (m.kind == MemberKind::Property || m.kind == MemberKind::Field) {
                SetValue(L, m, 3);
                return 0;
            }
        }
    }
    // Anything else is the script's own addition to the class table.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // The raw write is needed because a plain assignment to the missing key would call this
    // handler again without end.
    lua_rawset(L, 1);
    return 0;
}

int EnumNewIndexImpl(lua_State* L) {
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    throw Formatted(std::string("enum '") + name + "' is read-only");
}

// "UI.Widgets.Button" gives namespace "UI.Widgets" and name "Button". Without a dot the namespace
// is empty, and "UI." throws because nothing follows the last dot.
void SplitName(std::string_view dotted, std::string& ns, std::string& name) {
    size_t dot = dotted.rfind('.');
    if (dot == std::string_view::npos) {
        ns.clear();
        name = dotted;
    } else {
        ns = dotted.substr(0, dot);
        name = dotted.substr(dot + 1);
    }
    if (name.empty()) throw std::logic_error("empty script name in '" + std::string(dotted) + "'");
}

// Pushes the table at the dotted path from the globals, creating missing levels.
void PushNamespace(lua_State* L, std::string_view ns) {
    // For "A.B" the first pass takes A from the globals and the second takes B from A. Each pass
    // removes the parent, so one table is left on the stack. `ns` must not be empty, since the
    // loop would then make a table under the empty key. Place checks for that.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start <= ns.size()) {
        size_t dot = ns.find('.', start);
        std::string part(ns.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        // A value on the path that is not a table is replaced by a new table. The raw access keeps
        // metamethods of the globals or of a namespace from running.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
}

// Stores the value on top under `name` in the namespace and/or the globals; pops it.
void Place(lua_State* L, const std::string& ns, const std::string& name, bool global) {
    if (!ns.empty()) {
        PushNamespace(L, ns);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    // The value is stored by copy, so the same table can be reached through the namespace and
    // through its bare name.
    if (global) {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_pop(L, 1);
}

// Expects the target table on top and leaves it there. `upvalue` is a raw pointer that Lua does
// not keep alive, so it must outlive the closure.
void SetFn(lua_State* L, const char* key, lua_CFunction f, void* upvalue) {
    lua_pushlightuserdata(L, upvalue);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, -2, key);
}

const char* KindName(MemberKind k) {
    switch (k) {
        case MemberKind::Method: return "method";
        case MemberKind::Static: return "static";
        case MemberKind::Property: return "property";
        case MemberKind::Field: return "field";
        case MemberKind::Enum: return "enum";
        case MemberKind::Constant: return "constant";
    }
    return "?";
}

// A raw function shows "..." as its arguments and its result, because its one overload is a
// description without real types.
nlohmann::json MemberJson(lua_State* L, const Member& m) {
    nlohmann::json j = {{"name", m.name}, {"kind", KindName(m.kind)}, {"static", m.isStatic}};
    switch (m.kind) {
        case MemberKind::Method:
        case MemberKind::Static: {
            nlohmann::json ovs = nlohmann::json::array();
            for (const Overload& o : m.overloads) {
                nlohmann::json args = nlohmann::json::array();
                for (const TypeDesc& t : o.args) args.push_back(DescribeType(L, t));
                ovs.push_back({{"args", args}, {"returns", DescribeType(L, o.returns)}});
            }
            j["overloads"] = ovs;
            break;
        }
        case MemberKind::Property:
        case MemberKind::Field:
            j["type"] = DescribeType(L, m.type);
            j["readOnly"] = m.readOnly;
            break;
        case MemberKind::Constant:
            j["type"] = DescribeType(L, m.type);
            j["value"] = m.value;
            j["readOnly"] = true;
            break;
        case MemberKind::Enum:
            j["values"] = m.value;
            j["readOnly"] = true;
            break;
    }
    return j;
}

struct ModuleList {
    std::mutex mutex;
    std::vector<std::pair<std::string, ModuleFn>> modules;
};

ModuleList& Modules() {
    // A static inside the function is built on first use, so AddModule also works from the
    // initialisers of static objects in other source files, whatever order they run in.
    static ModuleList list;
    return list;
}

}  // namespace

ClassInfo& BeginClass(lua_State* L, ClassInfo& cls, std::string_view dottedName, Scope scope) {
    std::string ns, name;
    SplitName(dottedName, ns, name);
    // Repeating the call with the same name returns the class unchanged, so several places can add
    // members to it. The scope of a repeated call has no effect.
    if (cls.registered) {
        if (cls.name != name || cls.ns != ns)
            throw std::logic_error("class '" + cls.FullName() + "' registered again as '" + std::string(dottedName) + "'");
        return cls;
    }
    ASH_LUA_STACK_CHECK(L, 0);
    cls.registered = true;
    cls.name = name;
    cls.ns = ns;
    cls.global = ns.empty() || scope == Scope::NamespaceAndGlobal;

    lua_newtable(L);  // the class table
    lua_newtable(L);  // its metatable
    SetFn(L, "__index", &Guarded<ClassIndexImpl>, &cls);
    SetFn(L, "__newindex", &Guarded<ClassNewIndexImpl>, &cls);
    SetFn(L, "__call", &Guarded<ClassCallImpl>, &cls);
    lua_setmetatable(L, -2);
    // luaL_ref pops what it stores, so a copy goes to the registry and the original remains for
    // Place, which pops it.
    lua_pushvalue(L, -1);
    cls.tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    Place(L, ns, name, cls.global);

    lua_newtable(L);  // the instance metatable
    lua_pushlightuserdata(L, &kBoxMarker);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    PushInstanceIndex(L, cls);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &Guarded<InstanceNewIndexImpl>);
    lua_setfield(L, -2, "__newindex");
    // Registered without Guarded, since the handler does nothing but run a destructor and raises
    // no Lua error.
    lua_pushcfunction(L, &InstanceGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &Guarded<InstanceToStringImpl>);
    lua_setfield(L, -2, "__tostring");
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "__name");
    // The pointer has to be read before luaL_ref pops the table. It stays usable as an identity
    // because the registry keeps the table alive and Lua does not move tables.
    cls.metaPtr = lua_topointer(L, -1);
    cls.metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return cls;
}

// Expects the value on top of the stack and pops it. The raw write goes past the class's
// __newindex, which is meant for assignments by scripts.
void SetClassField(lua_State* L, ClassInfo& cls, std::string_view name) {
    ASH_LUA_STACK_CHECK(L, -1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.tableRef);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

static Member& NewMember(ClassInfo& cls, std::string_view name, MemberKind kind, bool isStatic) {
    auto& map = isStatic ? cls.statics : cls.members;
    // Only a function in the other map blocks the name. A static property Count may stand beside
    // an instance property Count, but not beside an instance method Count.
    auto& other = isStatic ? cls.members : cls.statics;
    // Methods and static functions share the class table, so a name is one or the other.
    if (auto o = other.find(name); o != other.end() &&
        (o->second.kind == MemberKind::Method || o->second.kind == MemberKind::Static))
        throw std::logic_error("'" + cls.name + "." + std::string(name) + "' is already registered as a " +
                               KindName(o->second.kind));
    auto it = map.find(name);
    if (it != map.end()) {
        if (it->second.kind != kind)
            throw std::logic_error("'" + cls.name + "." + std::string(name) + "' is already registered as a " +
                                   KindName(it->second.kind));
        // A repeated name of the same kind returns the existing member, which is how overloads
        // gather: registering method Find twice gives one Member with two overloads.
        return it->second;
    }
    // AddFunction and AddMetamethod put this element's address into closures, so the map must be
    // of a kind that does not move its elements when it grows.
    Member& m = map[std::string(name)];
    m.name = name;
    m.kind = kind;
    m.isStatic = isStatic;
    m.owner = &cls;
    return m;
}

// Methods are cached per class on first use; a registration may change what a name resolves to
// in this class and every class derived from it, so the caches start again.
static void ClearMethodCaches(lua_State* L) {
    State& state = State::Get(L);
    // InstanceIndexImpl sets this flag when it caches a method. While no script has looked one up,
    // as during startup, a long run of registrations does not walk all the classes each time.
    if (!state.methodCachesFilled) return;
    state.methodCachesFilled = false;
    for (const ClassInfo& c : state.Classes()) {
        if (c.cacheRef == LUA_NOREF) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.cacheRef);
        lua_pushnil(L);
        while (lua_next(L, -2)) {  // clearing fields while traversing is allowed
            // Drops the value but keeps the key for the next lua_next. The copy of the key and the
            // nil are used up by the rawset, which finds the table at -4.
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, -4);
        }
        lua_pop(L, 1);
    }
}

Member& AddFunction(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, Overload o) {
    ClearMethodCaches(L);
    Member& m = NewMember(cls, name, isStatic ? MemberKind::Static : MemberKind::Method, isStatic);
    if (m.fnRef == LUA_NOREF) {
        lua_pushlightuserdata(L, &m);
        // The closure is made once, for the first overload, so it is that overload's `direct` that
        // decides which C function scripts call. Later overloads are just appended to the member.
        lua_pushcclosure(L, o.direct ? o.direct : &Guarded<CallMemberImpl>, 1);
        lua_pushvalue(L, -1);
        // One reference serves lookups on instances, and the copy left on the stack goes into the
        // class table for Class.Name access.
        m.fnRef = luaL_ref(L, LUA_REGISTRYINDEX);
        SetClassField(L, cls, name);
    } else if (!m.overloads.empty() && !m.overloads.front().call) {
        throw std::logic_error("'" + cls.name + "." + std::string(name) + "' is a raw function and cannot be overloaded");
    }
    // Looks up the class of self once at registration and not on each call. It has to happen
    // before `o` is moved into the list.
    if (o.selfInfo) o.selfCls = o.selfInfo(State::Get(L));
    m.overloads.push_back(std::move(o));
    return m;
}

void AddRawFunction(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, lua_CFunction f) {
    ClearMethodCaches(L);
    Member& m = NewMember(cls, name, isStatic ? MemberKind::Static : MemberKind::Method, isStatic);
    // Unlike AddFunction, registering the name again replaces what was there: the old reference is
    // released here and the overload list is overwritten below.
    if (m.fnRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, m.fnRef);
    // `f` is pushed bare, without Guarded, so it has to report errors the Lua way and keep C++
    // exceptions from leaving it.
    lua_pushcfunction(L, f);
    lua_pushvalue(L, -1);
    m.fnRef = luaL_ref(L, LUA_REGISTRYINDEX);
    SetClassField(L, cls, name);
    Overload o;  // description only: Lua calls f directly
    o.maxArgs = INT_MAX;
    o.args = {TypeDesc{"...", {}}};
    o.returns = TypeDesc{"...", {}};
    m.overloads.assign(1, std::move(o));
}

void AddMetamethod(lua_State* L, ClassInfo& cls, std::string_view name, Overload o) {
    // BeginClass installs these three handlers itself, and instance lookup and destruction depend
    // on them. Other names must begin with two underscores. Registering __tostring is allowed and
    // replaces the default text.
    if (name == "__index" || name == "__newindex" || name == "__gc" || name.substr(0, 2) != "__")
        throw std::logic_error("'" + std::string(name) + "' cannot be registered as an operator of '" + cls.name + "'");
    // Recorded as a static so that no self is split off: for a + b both operands count as
    // arguments, and an overload can take the instance on either side.
    Member& m = NewMember(cls, name, MemberKind::Static, true);
    if (m.fnRef == LUA_NOREF) {
        lua_pushlightuserdata(L, &m);
        lua_pushcclosure(L, &Guarded<CallMemberImpl>, 1);
        lua_pushvalue(L, -1);
        m.fnRef = luaL_ref(L, LUA_REGISTRYINDEX);
        // Operators go into the instance metatable, not the class table, so BeginClass must have
        // run. The metatables of derived classes are not changed.
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metaRef);
        lua_insert(L, -2);
        lua_setfield(L, -2, std::string(name).c_str());
        lua_pop(L, 1);
    }
    m.overloads.push_back(std::move(o));
}

Member& AddValueMember(ClassInfo& cls, std::string_view name, MemberKind kind, bool isStatic) {
    // Nothing is stored in a Lua table. The index handlers find the member in the maps at access
    // time and use its getter and setter, which the caller sets through the returned reference.
    return NewMember(cls, name, kind, isStatic);
}

size_t BeginEnum(lua_State* L, std::string_view dottedName, Scope scope) {
    State& st = State::Get(L);
    EnumInfo info;
    SplitName(dottedName, info.ns, info.name);
    // An enum registered again under the same namespace and name keeps its table, and the existing
    // index is returned. An index is used because a reference could go stale when the list grows.
    for (size_t i = 0; i < st.Enums().size(); ++i)
        if (st.Enums()[i].name == info.name && st.Enums()[i].ns == info.ns) return i;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushlstring(L, info.name.data(), info.name.size());
    lua_pushcclosure(L, &Guarded<EnumNewIndexImpl>, 1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    info.tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Must come before `info` is moved into the list, as it still reads the name and namespace.
    Place(L, info.ns, info.name, info.ns.empty() || scope == Scope::NamespaceAndGlobal);
    st.Enums().push_back(std::move(info));
    return st.Enums().size() - 1;
}

void AddEnumValue(lua_State* L, size_t index, std::string_view name, int64_t value) {
    ASH_LUA_STACK_CHECK(L, 0);
    // An index that did not come from BeginEnum on this state makes at() throw std::out_of_range.
    EnumInfo& e = State::Get(L).Enums().at(index);
    lua_rawgeti(L, LUA_REGISTRYINDEX, e.tableRef);
    lua_pushlstring(L, name.data(), name.size());
    // Lua numbers are doubles by default, so integers are exact up to 2^53. The list used for the
    // catalogue keeps the full 64-bit value.
    lua_pushnumber(L, static_cast<lua_Number>(value));
    // The raw write is required, since the enum's __newindex raises an error for new keys.
    lua_rawset(L, -3);
    lua_pop(L, 1);
    e.values.emplace_back(std::string(name), value);
}

}  // namespace detail

nlohmann::json Catalogue(lua_State* L) {
    State& st = State::Get(L);
    nlohmann::json classes = nlohmann::json::array();
    std::vector<const ClassInfo*> sorted;
    for (const ClassInfo& c : st.Classes())
        if (c.registered) sorted.push_back(&c);
    // Sorting by full name makes the output independent of the order in which the classes were
    // registered.
    std::sort(sorted.begin(), sorted.end(),
              [](const ClassInfo* a, const ClassInfo* b) { return a->FullName() < b->FullName(); });
    for (const ClassInfo* c : sorted) {
        nlohmann::json members = nlohmann::json::array();
        for (const auto& [n, m] : c->members) members.push_back(detail::MemberJson(L, m));
        for (const auto& [n, m] : c->statics) members.push_back(detail::MemberJson(L, m));
        nlohmann::json base = nullptr;
        // A base may be known to the state without being registered for scripts, and it is then
        // listed under its display name. A class without a base gets null.
        if (c->base) base = c->base->registered ? c->base->FullName() : c->base->DisplayName();
        classes.push_back({{"name", c->FullName()},
                           {"namespace", c->ns},
                           {"global", c->global},
                           {"base", base},
                           {"handle", c->isObject},
                           {"members", members}});
    }
    nlohmann::json enums = nlohmann::json::array();
    for (const EnumInfo& e : st.Enums()) {
        nlohmann::json values = nlohmann::json::object();
        for (const auto& [k, v] : e.values) values[k] = v;
        enums.push_back({{"name", e.ns.empty() ? e.name : e.ns + "." + e.name}, {"values", values}});
    }
    return {{"classes", classes}, {"enums", enums}};
}

void AddModule(const char* name, ModuleFn fn) {
    auto& list = detail::Modules();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.modules.emplace_back(name, fn);
}

void OpenModules(lua_State* L) {
    std::vector<std::pair<std::string, ModuleFn>> modules;
    {
        auto& list = detail::Modules();
        std::lock_guard<std::mutex> lock(list.mutex);
        // The list is copied so that the module functions run without the lock. The mutex is not
        // recursive, so a module calling AddModule would otherwise block itself. A module added
        // that way is not part of this run.
        modules = list.modules;
    }
    // The order of AddModule calls can depend on static initialisation, so modules run by name.
    // The stable sort keeps modules of equal name in the order they were added.
    std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Registry reg(L);
    for (const auto& [name, fn] : modules) fn(reg);
}

std::string CatalogueJson() {
    // Uses a temporary state of its own, so the catalogue can be produced without a running script
    // state. It lists what the modules register and nothing that was added to other states.
    lua_State* L = luaL_newstate();
    if (!L) throw std::runtime_error("cannot create a Lua state");
    std::string out;
    try {
        luaL_openlibs(L);
        OpenModules(L);
        // The text is complete before the state is closed, because describing the types still
        // needs `L`. A failure in any of these steps closes the state and goes on to the caller.
        out = Catalogue(L).dump(2);
    } catch (...) {
        lua_close(L);
        throw;
    }
    lua_close(L);
    return out;
}

}  // namespace ash::bind
