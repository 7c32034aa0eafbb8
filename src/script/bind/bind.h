#pragma once
// The script binding layer: include this in a *_lua.cpp file.
//
//   convert.h      how values cross (Convert<T>)
//   lua_ref.h      references to Lua values, callbacks, protected calls into scripts
//   registry.h     registering classes, enums and modules; the catalogue
//   stack_check.h  the debug-build stack balance guard

#include "script/bind/convert.h"
#include "script/bind/lua_ref.h"
#include "script/bind/registry.h"
#include "script/bind/stack_check.h"
