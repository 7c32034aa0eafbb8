#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the client and runs it headless on the sample content.
# Extra arguments go to ashclient (see `ashclient --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
./build/release/src/ashclient --data "$data" --clock virtual --seconds 10 "$@"
