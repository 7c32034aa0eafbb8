# Third-party libraries, all from Debian packages (see scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 CONFIG REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# OpenGL entry points for the windowed renderer.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# The windowed web view is optional: built when WebKitGTK is present.
pkg_check_modules(WEBKIT QUIET IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The Lua C modules ship .pc files that pull in the wrong Lua; link their static archives directly.
find_library(ASH_LUA_CJSON_LIB NAMES liblua5.1-cjson.a REQUIRED)
find_library(ASH_LUA_LPEG_LIB NAMES liblua5.1-lpeg.a REQUIRED)
find_library(ASH_LUA_SOCKET_LIB NAMES liblua5.1-socket.a REQUIRED)
find_library(ASH_LUA_MIME_LIB NAMES liblua5.1-mime.a REQUIRED)
add_library(ash_lua_modules INTERFACE)
target_link_libraries(ash_lua_modules INTERFACE
  ${ASH_LUA_CJSON_LIB} ${ASH_LUA_LPEG_LIB} ${ASH_LUA_SOCKET_LIB} ${ASH_LUA_MIME_LIB} PkgConfig::LUAJIT m)

if(ASH_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ASH_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
