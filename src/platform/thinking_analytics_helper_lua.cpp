// Script binding of the analytics wrapper (Ashframe.ThinkingAnalyticsHelper, also the global
// ThinkingAnalyticsHelper) and of its property dictionaries (Ashframe.TAProperties).
//
//   local ta = LuaHelper.GetThinkingAnalyticsHelper()
//   ta:Event_TrackEvent("level_up", {hero = {taType = 5, level = 3, name = "a"}})
//
// Script tables become property dictionaries by the scripts' type tags: a nested table is read
// by its "taType" entry (5 an object, 6 a list of objects, 7 a list of plain values); a nested
// table without a known tag is dropped, and the tags themselves never reach the events.

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "platform/thinking_analytics_helper.h"
#include "script/bind/bind.h"

namespace Ashframe {

/// A property dictionary (or list) as scripts hold it.
struct TAProperties {
    nlohmann::json value = nlohmann::json::object();
};

}  // namespace Ashframe

namespace {

using Ashframe::TAProperties;
using Ashframe::ThinkingAnalyticsHelper;
using nlohmann::json;
using ash::bind::LuaRef;

// Depth counts from 0 at the outermost table, so levels 0 to 32 are read. A table at level 33 is
// not walked, and the object or list prepared for it stays empty.
constexpr int kMaxDepth = 32;  // a table that holds itself stops here

// Decides by the actual type tag, so a numeric string such as "12" counts as a string and stays
// text in the event.
bool IsPlain(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TBOOLEAN;
}

// Expects a value that passed IsPlain: the default branch reads a string, and for a table or nil
// lua_tolstring would return null.
json PlainValue(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) != 0;
    case LUA_TNUMBER: {
        double d = lua_tonumber(L, idx);
        // Whole numbers become JSON integers, so 3.0 is written as 3 while 2.5 stays a double. The
        // bound is 2^53, below which a double holds every integer exactly and the cast to int64_t
        // cannot overflow. NaN and infinity fail isfinite and stay doubles.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.007199254740992e15) return static_cast<int64_t>(d);
        return d;
    }
    default: {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    }
}

// Text form of a key or plain value: 1 gives "1", 1.5 gives "1.5", true gives "True". Other types
// give an empty string.
std::string KeyText(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        // Numbers go through PlainValue because lua_tolstring would turn the number on the stack
        // into a string in place, and a key changed that way confuses the following lua_next.
        json v = PlainValue(L, idx);
        return v.is_number_integer() ? std::to_string(v.get<int64_t>()) : v.dump();
    }
    if (lua_type(L, idx) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    if (lua_type(L, idx) == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? "True" : "False";
    return {};
}

// Accepts the tag as a number or as numeric text, so 5 and "5" both select an object. A missing
// tag gives -1, which matches no case in the walk and drops the nested table. The stack is left as
// it was found.
int TypeTag(lua_State* L, int idx) {
    lua_getfield(L, idx, "taType");
    int tag = -1;
    if (lua_type(L, -1) == LUA_TNUMBER) tag = static_cast<int>(lua_tointeger(L, -1));
    else if (lua_type(L, -1) == LUA_TSTRING) tag = std::atoi(lua_tostring(L, -1));
    lua_pop(L, 1);
    return tag;
}

// Walks the table at the absolute index `idx` into `props`, or into the lists when given.
void SubLuaTableToDictionary(lua_State* L, int idx, json& props, json* listObj, json* listObjDic, int depth) {
    // Returning here pushes nothing, so the caller's stack stays balanced. The caller still stores
    // the container it had prepared, empty.
    if (depth > kMaxDepth) return;
    // The nil is the starting key for lua_next. From here on the stack grows, which is why the
    // table must be given by absolute index: a relative one would point at another slot after this
    // push.
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        // key at -2, value at -1
        std::string key = KeyText(L, -2);
        if (IsPlain(L, -1)) {
            if (key != "taType") {
                // In list mode the key is dropped and elements follow the traversal order of
                // lua_next, which Lua does not specify. In object mode the key text names the
                // entry, so keys 1 and "1" share one entry and the later one wins.
                if (listObj) listObj->push_back(PlainValue(L, -1));
                else props[key] = PlainValue(L, -1);
            }
        } else if (lua_type(L, -1) == LUA_TTABLE) {
            // The nested table is on top now, so the top is its absolute index. It stays valid
            // while the tag lookup and the recursion push more values above it.
            int value = lua_gettop(L);
            switch (TypeTag(L, value)) {
            case 5: {
                // For {hero = {taType = 5, level = 3}} the tag selects this case, the recursion
                // skips taType and writes level into d, and d lands in props as {"hero": {"level":
                // 3}}.
                json d = json::object();
                SubLuaTableToDictionary(L, value, d, nullptr, nullptr, depth + 1);
                // The destination depends on how the walk was called: a list of objects is
                // preferred, then a list of values, and without either the object is stored under
                // its key.
                if (listObjDic) listObjDic->push_back(std::move(d));
                else if (listObj) listObj->push_back(std::move(d));
                else props[key] = std::move(d);
                break;
            }
            case 6: {
                // Elements are read as objects without a tag of their own, and plain entries are
                // skipped. For example, {taType = 6, {id = 1}, {id = 2}} becomes [{"id": 1},
                // {"id": 2}].
                json list = json::array();
                lua_pushnil(L);
                // This traversal runs above the outer one on the same stack. Its key and value are
                // gone when it ends, so the outer value is on top again for the pop at the end of
                // the outer loop.
                while (lua_next(L, value)) {
                    if (KeyText(L, -2) != "taType" && lua_type(L, -1) == LUA_TTABLE) {
                        json d = json::object();
                        SubLuaTableToDictionary(L, lua_gettop(L), d, nullptr, &list, depth + 1);
                        list.push_back(std::move(d));
                    }
                    lua_pop(L, 1);
                }
                props[key] = std::move(list);
                break;
            }
            case 7: {
                json list = json::array();
                // The walk needs an object to refer to even in list mode. Plain values go to the
                // list instead, so {taType = 7, "a", "b"} gives ["a", "b"], and this object is
                // thrown away.
                json unused = json::object();
                SubLuaTableToDictionary(L, value, unused, &list, nullptr, depth + 1);
                props[key] = std::move(list);
                break;
            }
            default: break;
            }
        }
        // Removes the value but keeps the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
    }
}

// A script table by the tag rules, or a dictionary a script made earlier; {} for anything else.
json ToProperties(const LuaRef& ref) {
    lua_State* L = ref.StateOf();
    // A reference without a Lua state counts as having no properties, so callers get an empty
    // object and need no check of their own.
    if (!L) return json::object();
    if (ref.Type() == LUA_TTABLE) {
        int top = lua_gettop(L);
        ref.Push(L);
        json out = json::object();
        // The outermost table is read as an object whatever its tag, because TypeTag is consulted
        // for nested tables alone. The lua_settop that follows drops the pushed table.
        SubLuaTableToDictionary(L, lua_gettop(L), out, nullptr, nullptr, 0);
        lua_settop(L, top);
        return out;
    }
    if (ref.Type() == LUA_TUSERDATA) {
        // A userdata of another type may make As throw. The exception is swallowed and the result
        // is the empty object below. On a match the dictionary is returned as a copy, so later
        // script changes to it don't alter what was passed on.
        try {
            if (auto p = ref.As<std::shared_ptr<TAProperties>>()) return p->value;
        } catch (const std::exception&) {
        }
    }
    return json::object();
}

// The values of a script table, as text.
std::vector<std::string> ValueTexts(const LuaRef& ref) {
    // Keys are ignored and values that aren't plain are skipped: {"level", 3, true} yields the
    // texts "level", "3" and "True". UserProperty_UserUnset takes its property names this way.
    std::vector<std::string> out;
    lua_State* L = ref.StateOf();
    if (!L || ref.Type() != LUA_TTABLE) return out;
    int top = lua_gettop(L);
    ref.Push(L);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (IsPlain(L, -1)) out.push_back(KeyText(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return out;
}

// Flattens nested objects into dotted paths: {"hero": {"level": 3}} with key "p" logs
// "p.hero.level    3". Strings are logged without JSON quotes.
void DumpPrint(const json& d, const std::string& key) {
    if (d.is_object()) {
        for (auto it = d.begin(); it != d.end(); ++it) {
            if (it.value().is_object() || it.value().is_array()) DumpPrint(it.value(), key + "." + it.key());
            else ash::Log::Error(key + "." + it.key() + "    " + (it.value().is_string() ? it.value().get<std::string>() : it.value().dump()));
        }
    } else if (d.is_array()) {
        // Elements reuse the list's own key, with no index added. Plain elements are passed over,
        // so a list of plain values logs nothing.
        for (const json& e : d)
            if (e.is_object() || e.is_array()) DumpPrint(e, key);
    }
}

// Moves the value into a shared handle. Functions below that take a handle edit this same object,
// so a change made through one call is seen by each holder of the handle.
std::shared_ptr<TAProperties> Wrap(json v) {
    auto p = std::make_shared<TAProperties>();
    p->value = std::move(v);
    return p;
}

}  // namespace

// Methods that take a table receive a LuaRef and convert it with ToProperties before calling the
// helper. Optional C++ arguments are bound as separate overloads, since a member pointer doesn't
// carry default arguments.
ASH_BIND_MODULE(ThinkingAnalyticsHelper) {
    using H = ThinkingAnalyticsHelper;
    using Fn = ash::bind::LuaFunction;

    // Handles of this type are what Wrap returns and what ToProperties accepts in place of a
    // table. Count gives the number of keys for an object and the number of elements for a list.
    reg.Class<TAProperties>("Ashframe.TAProperties")
        .Constructor<>()
        .Method("ToJson", [](const TAProperties& p) { return p.value.dump(); })
        .Method("Count", [](const TAProperties& p) { return static_cast<int>(p.value.size()); });

    reg.Class<H, ash::Behaviour>("Ashframe.ThinkingAnalyticsHelper")
        .StaticProperty("Instance", [] { return H::Instance; })
        .Field("isOpenThinkA", &H::isOpenThinkA)
        .Field("enableLog", &H::enableLog)
        .Field("networkType", &H::networkType)
        .Field("_APPID", &H::_APPID)
        .Field("_SERVER", &H::_SERVER)
        .Field("onlyTestData", &H::onlyTestData)
        .Field("CalibrationTime", &H::CalibrationTime)
        .Field("CalibrationTimeUrl", &H::CalibrationTimeUrl)
        .Method("OpenThinkingAnalytics", &H::OpenThinkingAnalytics)
        .Method("InitThinkingAnalytics", [](H& h, const std::string& app, const std::string& url) {
            // While analytics are off the script's call does nothing. The check stands here
            // because the binding, not the script, decides whether the helper is reached.
            if (h.IsActive()) h.InitThinkingAnalytics(app, url);
        })
        .Method("CalibrateTimeWithServer", [](H& h, const std::string& url) {
            if (h.IsActive()) h.CalibrateTimeWithServer(url);
        })
        .Method("CalibrateTime", [](H& h, double ms) { h.CalibrateTime(static_cast<int64_t>(ms)); })
        .Method("Event_EnableAutoEvent", &H::Event_EnableAutoEvent)
        .Method("SetAccountID", [](H& h, const std::string& id) { h.SetAccountID(id); })
        .Method("SetAccountID", [](H& h, const std::string& id, const std::string& app) { h.SetAccountID(id, app); })
        .Method("SetDistinctID", [](H& h, const std::string& id) { h.SetDistinctID(id); })
        .Method("SetDistinctID", [](H& h, const std::string& id, const std::string& app) { h.SetDistinctID(id, app); })
        .Method("GetDistinctID", [](H& h) { return h.GetDistinctID(); })
        .Method("GetDistinctID", [](H& h, const std::string& app) { return h.GetDistinctID(app); })
        .Method("ClearAccountID", &H::ClearAccountID)
        .Method("GetDeviceId", &H::GetDeviceId)
        .Method("SetTrackStatus", &H::SetTrackStatus)
        .Method("Propertie_SetSuperProperties", [](H& h, LuaRef t) { h.Propertie_SetSuperProperties(ToProperties(t)); })
        .Method("Propertie_UpdateSuperProperties", [](H& h, LuaRef t) { h.Propertie_UpdateSuperProperties(ToProperties(t)); })
        .Method("Propertie_ClearSuperProperties", &H::Propertie_ClearSuperProperties)
        .Method("Propertie_ClearAllSuperProperties", &H::Propertie_ClearAllSuperProperties)
        .Method("Propertie_GetSuperProperties", [](H& h) { (void)h.Propertie_GetSuperProperties(); })
        .Method("Propertie_SetDynamicSuperProperties", [](H& h, LuaRef, Fn fn) {
            // The helper keeps this callback for later events, so the Lua function is captured by
            // copy. The table argument is accepted but not used.
            h.Propertie_SetDynamicSuperProperties([fn] { fn.Call(); });
        })
        .Method("Propertie_GetPresetProperties", [](H& h) -> std::shared_ptr<TAProperties> {
            // An empty optional means analytics are off, and the script gets a null handle rather
            // than an empty dictionary.
            auto p = h.Propertie_GetPresetProperties();
            return p ? Wrap(*p) : nullptr;
        })
        .Method("SetAutoTrackEventLuaCallback", [](H& h, Fn fn) {
            h.SetAutoTrackEventLuaCallback([fn](const json& props) {
                // Wrap takes its argument by value, so the script works on a copy and its edits
                // don't reach the event's own properties.
                fn.Call(Wrap(props));
            });
        })
        .Method("UserProperty_UserSet", [](H& h, LuaRef t) { h.UserProperty_UserSet(ToProperties(t)); })
        .Method("UserProperty_UserSetOnce", [](H& h, LuaRef t) { h.UserProperty_UserSetOnce(ToProperties(t)); })
        .Method("UserProperty_UserAdd", [](H& h, LuaRef t) { h.UserProperty_UserAdd(ToProperties(t)); })
        .Method("UserProperty_UserAppend", [](H& h, LuaRef t) { h.UserProperty_UserAppend(ToProperties(t)); })
        .Method("UserProperty_UserUniqAppend", [](H& h, LuaRef t) { h.UserProperty_UserUniqAppend(ToProperties(t)); })
        .Method("UserProperty_UserUnset", [](H& h, LuaRef t) { h.UserProperty_UserUnset(ValueTexts(t)); })
        .Method("UserProperty_UserDelete", &H::UserProperty_UserDelete)
        .Method("Event_TrackEvent", [](H& h, const std::string& n, LuaRef t) { h.Event_TrackEvent(n, ToProperties(t)); })
        .Method("Event_TrackFirstEvent", [](H& h, const std::string& n, LuaRef t) { h.Event_TrackFirstEvent(n, ToProperties(t)); })
        .Method("Event_TrackFirstEvent", [](H& h, const std::string& n, LuaRef t, std::optional<std::string> id) {
            // A missing id becomes "", the same value as the default argument used by the overload
            // above.
            h.Event_TrackFirstEvent(n, ToProperties(t), id.value_or(""));
        })
        .Method("Event_TrackUpdateEvent", [](H& h, const std::string& n, LuaRef t, const std::string& id) {
            h.Event_TrackUpdateEvent(n, ToProperties(t), id);
        })
        .Method("Event_TrackOverwriteEvent", [](H& h, const std::string& n, LuaRef t, const std::string& id) {
            h.Event_TrackOverwriteEvent(n, ToProperties(t), id);
        })
        .Method("Event_TrackEventWithTimeTravel", [](H& h, const std::string& n, Fn fn, bool isTrack) {
            // The function is captured by reference, which is valid just while this call runs. A
            // callback kept for later would need a copy, as in
            // Propertie_SetDynamicSuperProperties.
            h.Event_TrackEventWithTimeTravel(n, [&fn] { fn.Call(); }, isTrack);
        })
        .Method("Event_TrackEventWithTimeTravel", [](H& h, const std::string& n, Fn fn, bool isTrack, const std::string&) {
            // Same as the shorter overload; the trailing string is accepted and ignored.
            h.Event_TrackEventWithTimeTravel(n, [&fn] { fn.Call(); }, isTrack);
        })
        .Method("Track_TimeTravel", &H::Track_TimeTravel)
        .Method("Event_Flush", [](H& h) { h.Event_Flush(); })
        .Method("LuaTableToDictionary", [](H&, LuaRef t) -> std::shared_ptr<TAProperties> {
            // Anything but a table, including a ready-made dictionary, gives null here, where
            // ToProperties would return an object.
            if (t.Type() != LUA_TTABLE) return nullptr;
            json d = ToProperties(t);
            ash::Log::Info("analytics properties: " + d.dump());
            return Wrap(std::move(d));
        })
        .Method("GetOneTAObject", [](H&, LuaRef t) {
            json d = json::object();
            lua_State* L = t.StateOf();
            if (L && t.Type() == LUA_TTABLE) {
                int top = lua_gettop(L);
                t.Push(L);
                lua_pushnil(L);
                while (lua_next(L, -2)) {
                    // Builds a flat object without the tag walk: nested tables are left out, so
                    // {id = 3, sub = {}} becomes {"id": 3}.
                    if (IsPlain(L, -1)) d[KeyText(L, -2)] = PlainValue(L, -1);
                    lua_pop(L, 1);
                }
                lua_settop(L, top);
            }
            return Wrap(std::move(d));
        })
        .Method("GetOneTAObjectArr", [](H&) { return Wrap(json::array()); })
        .Method("OneTAObjectArr_Add", [](H&, std::shared_ptr<TAProperties> list, std::shared_ptr<TAProperties> d) {
            // The list stores a copy of the object, so later changes to d don't show up in it. A
            // handle that holds no list is left unchanged.
            if (list && d && list->value.is_array()) list->value.push_back(d->value);
        })
        .Method("OneTAObjectArr_Remove", [](H&, std::shared_ptr<TAProperties> list, std::shared_ptr<TAProperties> d) {
            if (!list || !d || !list->value.is_array()) return;
            auto& arr = list->value;
            // Compares by content, because the list holds copies. Just the first match goes:
            // removing {"id": 1} from [{"id": 1}, {"id": 1}] leaves one. The loop must end after
            // the erase, which invalidates the iterator.
            for (auto it = arr.begin(); it != arr.end(); ++it)
                if (*it == d->value) {
                    arr.erase(it);
                    return;
                }
        })
        .Method("DictionaryAddProperties", [](H&, std::shared_ptr<TAProperties> d, const std::string& key, LuaRef value) {
            if (!d) return d;
            // A string key can't index a JSON list, so a handle holding one is reset to an empty
            // object first and its elements are lost.
            if (!d->value.is_object()) d->value = json::object();
            lua_State* L = value.StateOf();
            if (L) {
                int top = lua_gettop(L);
                value.Push(L);
                // Plain values are stored directly, and userdata is handled below through
                // ToProperties. A raw table matches neither and changes nothing; turn it into a
                // handle with LuaTableToDictionary first.
                if (IsPlain(L, -1)) d->value[key] = PlainValue(L, -1);
                lua_settop(L, top);
                if (value.Type() == LUA_TUSERDATA) d->value[key] = ToProperties(value);
            }
            return d;
        })
        .Method("DumpPrintDic", [](H&, std::shared_ptr<TAProperties> d, const std::string& key) {
            if (d) DumpPrint(d->value, key);
        })
        .Method("ForeachDictionary", [](H&, LuaRef, LuaRef) {})
        .Method("GetThinkingAnalyticsAPI", [](H& h) -> ash::SceneObject* {
            return h.IsActive() ? ash::SceneObject::Find("ThinkingAnalytics") : nullptr;
        })
        .Method("SubLuaTableToDictionary", [](H&, LuaRef t, std::shared_ptr<TAProperties> d) {
            if (!d) return;
            // Converting first yields an independent copy, so the merge works even when t is the
            // same handle as d. Entries from t replace equal keys and the rest stay: {"a": 1, "b":
            // 2} merged with {b = 3} gives {"a": 1, "b": 3}.
            json more = ToProperties(t);
            if (!d->value.is_object()) d->value = json::object();
            for (auto it = more.begin(); it != more.end(); ++it) d->value[it.key()] = it.value();
        });
}
