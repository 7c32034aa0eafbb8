#!/usr/bin/env bash
# Runs bench_update (which times the client and the reference tools md5sum and curl on the same
# data, in one run) and prints the ratios against the goals.
#
#   bench/update_compare.sh [path/to/bench_update] [extra benchmark flags...]
#
# Sizes come from the environment (see bench/update.cpp): ASH_BENCH_UPDATE_FILES,
# ASH_BENCH_UPDATE_MB, ASH_BENCH_DOWNLOAD_MB, ASH_BENCH_SMALL_FILES, ASH_BENCH_SMALL_KB.
# Needs md5sum (coreutils), curl (the command-line tool) and python3.
set -euo pipefail

BIN=${1:-build/bench/bench_update}
shift || true
for tool in md5sum curl xargs python3; do
  command -v "$tool" >/dev/null || { echo "update_compare: $tool is missing" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "update_compare: no benchmark program at $BIN" >&2; exit 1; }

OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
"$BIN" --benchmark_format=json --benchmark_out="$OUT" --benchmark_out_format=json "$@" >/dev/null

python3 - "$OUT" <<'PY'
import json, sys
runs = {b["name"].split("/iterations")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type") == "iteration"}
def t(name):
    b = runs[name]
    return b["real_time"]
rows = [
    ("manifest check, 4 threads vs md5sum (speed-up)", t("BM_Md5sum") / t("BM_ManifestCheck/4"), 3.0),
    ("manifest check, 1 thread vs md5sum (speed-up)", t("BM_Md5sum") / t("BM_ManifestCheck/1"), 1.0),
    ("one large download vs curl -o (throughput)", t("BM_CurlDownload") / t("BM_Download"), 0.9),
    ("small files in order vs curl, one connection (rate)", t("BM_CurlSmallFiles") / t("BM_SmallFilesBootFlow"), 0.8),
]
for name, ratio, goal in rows:
    print(f"{name:55s} {ratio:6.2f}  (goal >= {goal}: {'met' if ratio >= goal else 'NOT met'})")
for name, b in sorted(runs.items()):
    print(f"  {name:32s} {b['real_time']:10.1f} {b['time_unit']}")
PY
