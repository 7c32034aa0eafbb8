#pragma once
// Util::CallMethod: native code calling a script function by module and function name.
//
//   #include "script/util_call.h"
//   Util::CallMethod("Network", "OnSocket", id, buffer);   // calls Network.OnSocket(id, buffer)
//
// Any argument type the binding layer converts may be passed (numbers, strings, booleans,
// scene objects and components, std::shared_ptr<ByteBuffer>, ...).
// Threading: main thread only, like every call into the scripts.

#include <string_view>
#include <vector>

#include "app/util.h"
#include "script/bind/lua_ref.h"

namespace Ashframe {

template <class... A>
Util::ScriptResults Util::CallMethod(std::string_view module, std::string_view func, const A&... args) {
    return CallMethodArgs(module, func, std::vector<ash::bind::DynamicArg>{ash::bind::DynamicArg(args)...});
}

}  // namespace Ashframe
