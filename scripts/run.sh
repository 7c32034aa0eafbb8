#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the client and runs it headless on the sample game:
# a sample update server (static HTTP) and the sample game server start on free loopback ports,
# the client starts with an empty data folder, extracts its package content, checks the update
# server and downloads what changed, starts the scripts, logs in to the game server, visits the
# city scene and comes back, and ends there (the sample's "sample.quitWhen" preference; a run
# still going after 120 seconds of wall time fails).
# Extra arguments go to ashclient (see `ashclient --help`), e.g. --seconds 60 or --screenshot x.png.
# With --window the client opens a desktop window on the real clock and stays until it is closed,
# for a person to play the sample (see docs/rendering.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

build=build/release
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until file $1 holds a line matching the extended regex $2 and prints the first match's
# last number; gives up after 10 seconds.
wait_for_port() {
    for _ in $(seq 100); do
        if [ -s "$1" ] && grep -Eq "$2" "$1"; then
            grep -Eo "$2" "$1" | head -n1 | grep -Eo '[0-9]+$'
            return 0
        fi
        sleep 0.1
    done
    echo "run.sh: a sample server did not start; its log:" >&2
    cat "$1" >&2
    return 1
}

# The update server: any static HTTP server serving ashpack's update-server folder will do.
python3 -u -m http.server --bind 127.0.0.1 0 --directory "$build/sample/server" >"$work/http.log" 2>&1 &
pids+=($!)
http_port="$(wait_for_port "$work/http.log" 'port [0-9]+')"

# The game server; its log lines (every message it receives and sends) share the terminal.
"$build/tools/sample_server" --port 0 --port-file "$work/game.port" &
pids+=($!)
game_port="$(wait_for_port "$work/game.port" '^[0-9]+')"

echo "run.sh: update server http://127.0.0.1:$http_port/ ($build/sample/server), game server 127.0.0.1:$game_port"
unattended=(--clock virtual --timeout 120 --pref sample.quitWhen=tour)
for arg in "$@"; do
    if [ "$arg" = "--window" ]; then unattended=(); fi
done
status=0
"$build/src/ashclient" --data "$work/data" --package "$build/sample/package" "${unattended[@]}" \
    --update-url "http://127.0.0.1:$http_port/" --socket "127.0.0.1:$game_port" --auto-confirm "$@" || status=$?
echo "run.sh: ashclient exited with status $status"
exit "$status"
