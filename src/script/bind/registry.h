#pragma once
// Registering native classes with a Lua state: one fluent call per member.
//
//   ash::bind::Registry reg(L);
//   reg.Class<ByteBuffer>("Ashframe.ByteBuffer")        // Ashframe.ByteBuffer and ByteBuffer
//       .Constructor<>()
//       .Method("WriteInt", &ByteBuffer::WriteInt)
//       .Property("Length", &ByteBuffer::Length);
//   reg.Class<Manager, ash::Object>("Ashframe.Manager"); // base first or later, either works
//   reg.Enum<DisType>("DisType").Value("Exception", DisType::Exception);
//
// Methods take self as their first parameter (member function pointers do so implicitly) and
// are called from Lua as obj:Method(...). Several registrations under one name are overloads,
// chosen by argument count and then by argument types. Everything a bound call throws becomes a
// Lua error carrying the message, raised after the C++ frames are gone.
//
// Registration errors (a name used for two kinds of member) throw std::logic_error.
// Threading: register on the thread that runs the Lua state, before scripts run.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "script/bind/convert.h"
#include "script/bind/lua_ref.h"

namespace ash::bind {

/// Whether a field or static field may be written by scripts.
enum class Access { ReadWrite, ReadOnly };
/// Where a class in a namespace is reachable: both as Namespace.Name and as the bare global
/// Name (the client's classes), or only inside its namespace (engine types under CaskEngine).
enum class Scope { NamespaceAndGlobal, NamespaceOnly };

namespace detail {

// --- callables ---------------------------------------------------------------------------------

template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct CallableTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct CallableTraits<R (*)(A...) noexcept> : CallableTraits<R (*)(A...)> {};
// Lambdas: the call operator's class is the closure itself, not a parameter.
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...) const> : CallableTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...) const noexcept> : CallableTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...)> : CallableTraits<R (*)(A...)> {};

// Member function pointers become callables taking self first.
template <class F>
auto ToCallable(F f) {
    return f;
}
template <class R, class C, class... A>
auto ToCallable(R (C::*pm)(A...)) {
    return [pm](C& self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
}
template <class R, class C, class... A>
auto ToCallable(R (C::*pm)(A...) const) {
    return [pm](const C& self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
}
template <class R, class C, class... A>
auto ToCallable(R (C::*pm)(A...) noexcept) {
    return [pm](C& self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
}
template <class R, class C, class... A>
auto ToCallable(R (C::*pm)(A...) const noexcept) {
    return [pm](const C& self, A... a) -> R { return (self.*pm)(std::forward<A>(a)...); };
}

// --- argument conversion -----------------------------------------------------------------------

/// A conversion failure of one argument; `arg` is its script-visible number (0 = self).
class ArgumentError : public TypeError {
public:
    ArgumentError(int arg, const std::string& what) : TypeError(what), arg(arg) {}
    int arg;
};

template <class A>
decltype(auto) CheckArg(lua_State* L, int idx, int argNo) {
    try {
        return Check<A>(L, idx);
    } catch (const ArgumentError&) {
        throw;
    } catch (const TypeError& e) {
        throw ArgumentError(argNo, e.what());
    }
}

template <class A>
using CheckedT = decltype(Check<A>(std::declval<lua_State*>(), 0));

template <class A>
[[gnu::noinline]] CheckedT<A> CheckArgOutOfLine(lua_State* L, int idx, int argNo) {
    return CheckArg<A>(L, idx, argNo);
}

/// CheckArg with the common case inline: a number for a number parameter is converted here;
/// anything else (numeric strings, failures and their messages) takes CheckArg.
template <class A>
CheckedT<A> CheckArgFast(lua_State* L, int idx, int argNo) {
    using P = std::remove_cvref_t<A>;
    if constexpr (std::is_integral_v<P> && !std::is_same_v<P, bool>) {
        // As Convert::check: lua_tonumber is 0 for what is no number, so any other value is a
        // number (or a numeric string, which the check takes the same way). Inside
        // (lo - 1, hi) truncation toward zero stays in range; the bounds and NaN go the long way.
        const double d = lua_tonumber(L, idx);
        if (d != 0 && d > IntLo<P>() - 1.0 && d < IntHi<P>()) return static_cast<P>(d);
        return CheckArgOutOfLine<A>(L, idx, argNo);
    } else if constexpr (std::is_floating_point_v<P>) {
        const double d = lua_tonumber(L, idx);
        if (d != 0) return static_cast<P>(d);
        return CheckArgOutOfLine<A>(L, idx, argNo);
    } else {
        return CheckArg<A>(L, idx, argNo);
    }
}

template <class A>
int ArgScore(lua_State* L, int idx, int top) {
    if (idx > top) return IsOptionalArg<A>() ? 1 : 0;
    return Convert<std::remove_cvref_t<A>>::is(L, idx);
}

template <class... A, size_t... I>
int MatchArgs(lua_State* L, int first, std::index_sequence<I...>) {
    [[maybe_unused]] int top = lua_gettop(L);
    int total = 1;
    bool ok = true;
    [[maybe_unused]] auto one = [&](int s) {
        if (s == 0) ok = false;
        total += s;
    };
    (one(ArgScore<A>(L, first + static_cast<int>(I), top)), ...);
    return ok ? total : 0;
}

template <class Self, class... Rest>
int MatchMethodArgs(lua_State* L, int first) {
    return MatchArgs<Rest...>(L, first + 1, std::index_sequence_for<Rest...>{});
}

template <class R, class... A, class C, size_t... I>
int InvokeArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int argNoBase, const C& c,
               std::index_sequence<I...>) {
    std::tuple<CheckedT<A>...> args{CheckArg<A>(L, first + static_cast<int>(I), argNoBase + static_cast<int>(I))...};
    if constexpr (std::is_void_v<R>) {
        std::apply(c, std::move(args));
        return 0;
    } else {
        return PushResult(L, std::apply(c, std::move(args)));
    }
}

/// True for a self parameter that is a bound class taken by reference.
template <class A>
constexpr bool IsBoundSelf() {
    using P = std::remove_cvref_t<A>;
    if constexpr (std::is_lvalue_reference_v<A> && std::is_class_v<P>) return requires { Convert<P>::bound; };
    else return false;
}

/// A method's self: an instance of exactly the class the method expects is recognised by its
/// metatable; anything else (a derived class, a destroyed object, a wrong value) takes the
/// general check, which also explains a failure.
template <class A>
CheckedT<A> CheckSelfArg(lua_State* L, int idx, const Overload& o) {
    if constexpr (IsBoundSelf<A>()) {
        if (void* p = ExactInstance(L, idx, o.selfCls)) return *static_cast<std::remove_cvref_t<A>*>(p);
    }
    return CheckArg<A>(L, idx, 0);
}

template <class R, class Self, class... Rest, class C, size_t... I>
[[gnu::always_inline]] inline int InvokeMethodArgs(lua_State* L, int first, const Overload& o, const C& c, std::index_sequence<I...>) {
    std::tuple<CheckedT<Self>, CheckedT<Rest>...> args{
        CheckSelfArg<Self>(L, first, o), CheckArgFast<Rest>(L, first + 1 + static_cast<int>(I), 1 + static_cast<int>(I))...};
    if constexpr (std::is_void_v<R>) {
        std::apply(c, std::move(args));
        return 0;
    } else {
        return PushResult(L, std::apply(c, std::move(args)));
    }
}

template <class R, class Self, class... Rest, class C>
[[gnu::always_inline]] inline int InvokeMethod(lua_State* L, int first, const Overload& o, const C& c) {
    return InvokeMethodArgs<R, Self, Rest...>(L, first, o, c, std::index_sequence_for<Rest...>{});
}

template <class... A>
constexpr int MinArgs(int skip) {
    constexpr bool opt[] = {IsOptionalArg<A>()..., false};
    int n = static_cast<int>(sizeof...(A));
    while (n > skip && opt[n - 1]) --n;
    return n - skip;
}

/// The general call of a member from Lua (upvalue 1: the Member): overload choice, checks and
/// the error texts.
int CallMember(lua_State* L);
/// Inside a catch block of a call of `m` whose arguments start at `first`: clears the stack to
/// `top` and pushes the error message the general call raises for the exception in flight.
void PushCallError(lua_State* L, const Member& m, int first, int top);
#ifndef NDEBUG
void CheckBalance(lua_State* L, int top, int n);
#endif

/// A method's call while it has one overload: the same conversions, checks and error texts as
/// the general call, without the dispatch. Anything but a count of arguments the overload takes
/// goes the general way.
template <class R, class C, class... A>
int DirectMethod(lua_State* L) {
    auto* m = static_cast<Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int top = lua_gettop(L);
    if (m->overloads.size() != 1) return CallMember(L);
    const Overload& o = m->overloads.front();
    const int given = top - 1;
    if (given < o.minArgs || given > o.maxArgs) return CallMember(L);
    int n;
    try {
        n = InvokeMethod<R, A...>(L, 1, o, *static_cast<const C*>(o.callable.get()));
#ifndef NDEBUG
        CheckBalance(L, top, n);
#endif
    } catch (const std::exception&) {
        PushCallError(L, *m, 1, top);
        n = -1;
    }
    if (n < 0) return lua_error(L);  // raised once no C++ object is alive
    return n;
}

template <bool IsMethod, class R, class C, class... A>
Overload MakeOverloadImpl(C c, std::tuple<A...>*) {
    constexpr int self = IsMethod ? 1 : 0;
    static_assert(!IsMethod || sizeof...(A) >= 1, "a method takes self as its first parameter");
    Overload o;
    o.maxArgs = static_cast<int>(sizeof...(A)) - self;
    o.minArgs = MinArgs<A...>(self);
    std::vector<TypeDesc> all{TypeOf<A>()...};
    o.args.assign(all.begin() + self, all.end());
    o.returns = TypeOf<R>();
    if constexpr (IsMethod) {  // self is checked by the call itself; score the arguments only
        o.match = [](lua_State* L, int first) { return MatchMethodArgs<A...>(L, first); };
        using Self = std::tuple_element_t<0, std::tuple<A...>>;
        if constexpr (IsBoundSelf<Self>())
            o.selfInfo = [](State& st) -> ClassInfo* { return &st.Info<std::remove_cvref_t<Self>>(); };
        o.callable = std::make_shared<const C>(c);
        o.direct = &DirectMethod<R, C, A...>;
        o.call = [c = std::move(c)](lua_State* L, int first, const Overload& ov) {
            return InvokeMethod<R, A...>(L, first, ov, c);
        };
    } else {
        o.match = [](lua_State* L, int first) { return MatchArgs<A...>(L, first, std::index_sequence_for<A...>{}); };
        o.call = [c = std::move(c)](lua_State* L, int first, const Overload&) {
            return InvokeArgs<R, A...>(L, first, 1, c, std::index_sequence_for<A...>{});
        };
    }
    return o;
}

template <bool IsMethod, class F>
Overload MakeOverload(F f) {
    auto c = ToCallable(f);
    using Tr = CallableTraits<decltype(c)>;
    return MakeOverloadImpl<IsMethod, typename Tr::Ret>(std::move(c), static_cast<typename Tr::Args*>(nullptr));
}

// --- non-template registration helpers (registry.cpp) -----------------------------------------

ClassInfo& BeginClass(lua_State* L, ClassInfo& cls, std::string_view dottedName, Scope scope);
Member& AddFunction(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, Overload o);
Member& AddValueMember(ClassInfo& cls, std::string_view name, MemberKind kind, bool isStatic);
void AddMetamethod(lua_State* L, ClassInfo& cls, std::string_view name, Overload o);
/// Pops the value on top of the stack into the class table under `name`.
void SetClassField(lua_State* L, ClassInfo& cls, std::string_view name);
/// Creates (or finds) the table for `dottedName` (namespace created as needed), pushes it.
void PushEnumTable(lua_State* L, std::string_view dottedName, Scope scope);
void AddRawFunction(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, lua_CFunction f);

template <class V>
nlohmann::json JsonOf(const V& v) {
    if constexpr (std::is_enum_v<V>) return static_cast<int64_t>(v);
    else if constexpr (std::is_arithmetic_v<V> || std::is_convertible_v<V, std::string>) return v;
    else return nullptr;
}

}  // namespace detail

/// Adds members to one registered class.
template <class T>
class ClassBuilder {
public:
    ClassBuilder(lua_State* L, ClassInfo& cls) : L_(L), cls_(&cls) {}

    /// An instance method: a member function pointer or a callable taking self (T&) first.
    template <class F>
    ClassBuilder& Method(std::string_view name, F f) {
        detail::AddFunction(L_, *cls_, name, false, detail::MakeOverload<true>(f));
        return *this;
    }
    /// A static function (Class.Name(...)).
    template <class F>
    ClassBuilder& Static(std::string_view name, F f) {
        detail::AddFunction(L_, *cls_, name, true, detail::MakeOverload<false>(f));
        return *this;
    }
    /// A plain Lua C function as a static function, for variadic or otherwise irregular
    /// signatures. It is called directly by Lua: it may raise Lua errors, so it must not hold C++
    /// objects with destructors when it does.
    ClassBuilder& Raw(std::string_view name, lua_CFunction f) {
        detail::AddRawFunction(L_, *cls_, name, true, f);
        return *this;
    }
    /// A plain Lua C function as a method (self is argument 1; the function checks it).
    ClassBuilder& RawMethod(std::string_view name, lua_CFunction f) {
        detail::AddRawFunction(L_, *cls_, name, false, f);
        return *this;
    }
    /// An operator of the instances: "__add", "__eq", "__lt", "__tostring", "__len", ...; the
    /// callable takes every operand explicitly (a + b calls f(a, b)). Overloads are allowed.
    /// Operators are not inherited by derived classes.
    template <class F>
    ClassBuilder& Operator(std::string_view metamethod, F f) {
        detail::AddMetamethod(L_, *cls_, metamethod, detail::MakeOverload<false>(f));
        return *this;
    }
    /// Class.New(args...) and Class(args...) make a Lua-owned T (shared, so native code may keep it).
    template <class... A>
    ClassBuilder& Constructor() {
        static_assert(!std::is_base_of_v<ash::Object, T>, "engine objects are created by their owners, not by scripts");
        detail::AddFunction(L_, *cls_, "New", true, detail::MakeOverload<false>([](A... a) {
            return std::make_shared<T>(std::forward<A>(a)...);
        }));
        return *this;
    }
    /// A property from a getter (read-only) or a getter and a setter. Getters take const T&,
    /// setters T& and the value; member function pointers work for both.
    template <class G>
    ClassBuilder& Property(std::string_view name, G getter) {
        auto g = detail::ToCallable(getter);
        using Tr = detail::CallableTraits<decltype(g)>;
        Member& m = detail::AddValueMember(*cls_, name, MemberKind::Property, false);
        m.readOnly = true;
        m.type = TypeOf<typename Tr::Ret>();
        m.get = [g](lua_State* L) { detail::InvokeArgs<typename Tr::Ret, std::tuple_element_t<0, typename Tr::Args>>(L, 1, 0, g, std::index_sequence<0>{}); };
        return *this;
    }
    template <class G, class S>
    ClassBuilder& Property(std::string_view name, G getter, S setter) {
        Property(name, getter);
        auto s = detail::ToCallable(setter);
        using STr = detail::CallableTraits<decltype(s)>;
        using Self = std::tuple_element_t<0, typename STr::Args>;
        using Value = std::tuple_element_t<1, typename STr::Args>;
        Member& m = cls_->members.find(name)->second;
        m.readOnly = false;
        m.set = [s](lua_State* L, int valueIdx) {
            decltype(auto) self = detail::CheckArg<Self>(L, 1, 0);
            s(self, detail::CheckArg<Value>(L, valueIdx, 1));
        };
        return *this;
    }
    /// A data member; const members and Access::ReadOnly are read-only.
    template <class V>
    ClassBuilder& Field(std::string_view name, V T::*pm, Access access = Access::ReadWrite) {
        using Plain = std::remove_const_t<V>;
        Member& m = detail::AddValueMember(*cls_, name, MemberKind::Field, false);
        m.type = TypeOf<Plain>();
        m.get = [pm](lua_State* L) { Push(L, detail::CheckArg<T>(L, 1, 0).*pm); };
        m.readOnly = access == Access::ReadOnly || std::is_const_v<V>;
        if constexpr (!std::is_const_v<V>) {
            if (!m.readOnly)
                m.set = [pm](lua_State* L, int valueIdx) {
                    T& self = detail::CheckArg<T>(L, 1, 0);
                    self.*pm = detail::CheckArg<Plain>(L, valueIdx, 1);
                };
        }
        return *this;
    }
    /// A static variable, read and written in place (Class.Name = v updates the C++ variable).
    template <class V>
    ClassBuilder& StaticField(std::string_view name, V* var, Access access = Access::ReadWrite) {
        using Plain = std::remove_const_t<V>;
        Member& m = detail::AddValueMember(*cls_, name, MemberKind::Field, true);
        m.type = TypeOf<Plain>();
        m.get = [var](lua_State* L) { Push(L, *var); };
        m.readOnly = access == Access::ReadOnly || std::is_const_v<V>;
        if constexpr (!std::is_const_v<V>) {
            if (!m.readOnly)
                m.set = [var](lua_State* L, int valueIdx) { *var = detail::CheckArg<Plain>(L, valueIdx, 1); };
        }
        return *this;
    }
    /// A static property from a getter (read-only) or a getter and a setter.
    template <class G>
    ClassBuilder& StaticProperty(std::string_view name, G getter) {
        using Tr = detail::CallableTraits<G>;
        Member& m = detail::AddValueMember(*cls_, name, MemberKind::Property, true);
        m.readOnly = true;
        m.type = TypeOf<typename Tr::Ret>();
        m.get = [getter](lua_State* L) { PushResult(L, getter()); };
        return *this;
    }
    template <class G, class S>
    ClassBuilder& StaticProperty(std::string_view name, G getter, S setter) {
        StaticProperty(name, getter);
        using Value = std::tuple_element_t<0, typename detail::CallableTraits<S>::Args>;
        Member& m = cls_->statics.find(name)->second;
        m.readOnly = false;
        m.set = [setter](lua_State* L, int valueIdx) { setter(detail::CheckArg<Value>(L, valueIdx, 1)); };
        return *this;
    }
    /// A constant stored in the class table.
    template <class V>
    ClassBuilder& Constant(std::string_view name, const V& value) {
        Member& m = detail::AddValueMember(*cls_, name, MemberKind::Constant, true);
        m.type = TypeOf<V>();
        m.value = detail::JsonOf(value);
        Push(L_, value);
        detail::SetClassField(L_, *cls_, name);
        return *this;
    }
    /// An enum table inside the class (Class.Name.Value), values as integers.
    template <class E>
    ClassBuilder& Enum(std::string_view name, std::initializer_list<std::pair<const char*, E>> values) {
        Member& m = detail::AddValueMember(*cls_, name, MemberKind::Enum, true);
        m.value = nlohmann::json::object();
        lua_createtable(L_, 0, static_cast<int>(values.size()));
        for (const auto& [k, v] : values) {
            m.value[k] = static_cast<int64_t>(v);
            Push(L_, v);
            lua_setfield(L_, -2, k);
        }
        detail::SetClassField(L_, *cls_, name);
        return *this;
    }

    ClassInfo& Info() const { return *cls_; }

private:
    lua_State* L_;
    ClassInfo* cls_;
};

/// Adds values to an enum table.
template <class E>
class EnumBuilder {
public:
    EnumBuilder(lua_State* L, size_t index) : L_(L), index_(index) {}
    EnumBuilder& Value(std::string_view name, E value);

private:
    lua_State* L_;
    size_t index_;
};

/// The entry point of registration for one Lua state.
class Registry {
public:
    explicit Registry(lua_State* L) : L_(L) { State::Get(L); }
    lua_State* L() const { return L_; }

    /// Registers T under `dottedName` ("Util", "Ashframe.Util", "CaskEngine.GameObject").
    /// Base, when given, is T's registered base class: its members are found on T.
    /// Registering the same T again adds to the existing class.
    template <class T, class Base = void>
    ClassBuilder<T> Class(std::string_view dottedName, Scope scope = Scope::NamespaceAndGlobal) {
        State& st = State::Get(L_);
        ClassInfo& c = st.Info<T>();
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
            c.base = &st.Info<Base>();
            c.upcast = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
        }
        detail::BeginClass(L_, c, dottedName, scope);
        return ClassBuilder<T>(L_, c);
    }

    /// Registers an enum table under `dottedName`; values are added with Value().
    template <class E>
    EnumBuilder<E> Enum(std::string_view dottedName, Scope scope = Scope::NamespaceAndGlobal);

private:
    lua_State* L_;
};

namespace detail {
size_t BeginEnum(lua_State* L, std::string_view dottedName, Scope scope);
void AddEnumValue(lua_State* L, size_t index, std::string_view name, int64_t value);
}  // namespace detail

template <class E>
EnumBuilder<E> Registry::Enum(std::string_view dottedName, Scope scope) {
    return EnumBuilder<E>(L_, detail::BeginEnum(L_, dottedName, scope));
}

template <class E>
EnumBuilder<E>& EnumBuilder<E>::Value(std::string_view name, E value) {
    detail::AddEnumValue(L_, index_, name, static_cast<int64_t>(value));
    return *this;
}

// --- the catalogue and registration modules ---------------------------------------------------

/// Everything registered in `L`: {"classes": [...], "enums": [...]}. Each class has its name,
/// namespace, base and members; each member its kind ("method", "static", "property", "field",
/// "enum", "constant"), whether it is static, its argument and result types or its value type,
/// and whether it is read-only.
nlohmann::json Catalogue(lua_State* L);

/// A registration function run for every script state by OpenModules.
using ModuleFn = void (*)(Registry&);
/// Adds a module (normally through ASH_BIND_MODULE, at static initialisation).
void AddModule(const char* name, ModuleFn fn);
/// Runs every module added so far, in name order, against `L`.
void OpenModules(lua_State* L);
/// The catalogue of every module, as indented JSON text (for `ashclient --api-json`).
std::string CatalogueJson();

struct ModuleRegistrar {
    ModuleRegistrar(const char* name, ModuleFn fn) { AddModule(name, fn); }
};

}  // namespace ash::bind

/// Defines a registration module: ASH_BIND_MODULE(ByteBuffer) { reg.Class<...>(...)...; }
/// The module also gets the external function AshBindModule_<name>(Registry&), which a program
/// can call (or merely reference) so that the linker keeps the module from a static library.
#define ASH_BIND_MODULE(name)                                                                   \
    void AshBindModule_##name(::ash::bind::Registry& reg);                                      \
    static const ::ash::bind::ModuleRegistrar ashBindRegistrar_##name(#name, &AshBindModule_##name); \
    void AshBindModule_##name([[maybe_unused]] ::ash::bind::Registry& reg)

/// Declares a module defined elsewhere with ASH_BIND_MODULE.
#define ASH_BIND_DECLARE_MODULE(name) void AshBindModule_##name(::ash::bind::Registry& reg)
