#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Idempotent: packages already present are left as they are. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build clang-14 pkg-config git
  # the fuzz targets (scripts/fuzz.sh)
  libfuzzer-14-dev
  # script runtime and the Lua C modules linked into it
  libluajit-5.1-dev lua-cjson-dev lua-lpeg-dev lua-socket-dev
  # crypto, web, sockets, archives, json
  libssl-dev libcurl4-openssl-dev libasio-dev libzip-dev nlohmann-json3-dev
  # the analytics event queue; the windowed web view (optional) and the display it tests on
  libsqlite3-dev libwebkit2gtk-4.1-dev xvfb
  # media
  libstb-dev libsdl2-dev libfreetype-dev fonts-dejavu-core fonts-wqy-microhei
  # 3D models
  libtinygltf-dev
  # the window's OpenGL renderer, and the display-less X server with Mesa's software OpenGL its tests use
  libepoxy-dev xvfb xauth libgl1-mesa-dri libglx-mesa0
  # command line, test servers, tests, benchmarks
  libcli11-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  protobuf-compiler python3
  # command-line peers the tests and benchmarks compare against (TLS test server, downloads)
  openssl curl
  # the HTTP/2 test server (nghttpd)
  nghttp2-server
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
