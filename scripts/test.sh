#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the release configuration and runs every test.
# Usage: bash scripts/test.sh [preset]   (preset: release (default), debug or asan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
