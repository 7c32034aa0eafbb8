#!/usr/bin/env bash
# Runs bench_update (which times the client and the references md5sum, curl and a minimal libcurl
# client on the same data, in one run) and prints the ratios against the goals, and the longest
# frame of the World while files download.
#
#   bench/update_compare.sh [path/to/bench_update] [extra benchmark flags...]
#   bench/update_compare.sh build/release/bench/bench_update --benchmark_repetitions=5   # medians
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
import statistics
# With --benchmark_repetitions=N each benchmark runs N times: its time is the median of the
# repetitions (a shared disk makes single runs of the syncing paths noisy), its longest frame the
# longest of any.
reps = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        reps.setdefault(b["name"].split("/iterations")[0], []).append(b)
runs = {}
for name, bs in reps.items():
    b = dict(bs[0])
    b["real_time"] = statistics.median(x["real_time"] for x in bs)
    if "longest_frame_ms" in b:
        b["longest_frame_ms"] = max(x["longest_frame_ms"] for x in bs)
    b["repetitions"] = len(bs)
    runs[name] = b
def t(name):
    return runs[name]["real_time"]
# (what, numerator benchmark, denominator benchmark, goal): ratio = t(numerator) / t(denominator),
# so above 1 means the client is faster than the reference.
rows = [
    ("manifest check, 4 threads vs md5sum (speed-up)", "BM_Md5sum", "BM_ManifestCheck/4", 3.0),
    ("manifest check, 1 thread vs md5sum (speed-up)", "BM_Md5sum", "BM_ManifestCheck/1", 1.0),
    ("small files, boot flow at 30 fps vs curl (rate)", "BM_CurlSmallFiles", "BM_SmallFilesBootFlow/fps:30", 0.5),
    ("small files, boot flow unpaced vs curl (rate)", "BM_CurlSmallFiles", "BM_SmallFilesBootFlow/fps:0", 0.5),
    ("small files, download pipeline alone vs curl (rate)", "BM_CurlSmallFiles", "BM_SmallFilesPipeline", None),
    ("small files, web client alone vs curl (rate)", "BM_CurlSmallFiles", "BM_SmallFilesClient", None),
    ("large file, update path at 30 fps vs minimal libcurl", "BM_MinimalLibcurl", "BM_DownloadUpdate/fps:30", 0.8),
    ("large file, update path unpaced vs minimal libcurl", "BM_MinimalLibcurl", "BM_DownloadUpdate/fps:0", 0.8),
    ("large file, web client vs minimal libcurl", "BM_MinimalLibcurl", "BM_Download", 0.8),
    ("large file, minimal libcurl vs its MD5 alone", "BM_Md5Big", "BM_MinimalLibcurl", None),
    ("large file, update path unpaced vs its MD5 alone", "BM_Md5Big", "BM_DownloadUpdate/fps:0", None),
    ("large file, web client vs curl -o", "BM_CurlDownload", "BM_Download", None),
]
for what, num, den, goal in rows:
    if num not in runs or den not in runs:
        continue
    ratio = t(num) / t(den)
    verdict = "" if goal is None else f"  (goal >= {goal}: {'met' if ratio >= goal else 'NOT met'})"
    print(f"{what:55s} {ratio:6.2f}{verdict}")
for name in ("BM_SmallFilesBootFlow/fps:30", "BM_DownloadUpdate/fps:30", "BM_SmallFilesBootFlow/fps:0", "BM_DownloadUpdate/fps:0"):
    if name in runs and "longest_frame_ms" in runs[name]:
        ms = runs[name]["longest_frame_ms"]
        print(f"longest frame during {name:35s} {ms:6.2f} ms  (goal <= 5: {'met' if ms <= 5 else 'NOT met'})")
for name, b in sorted(runs.items()):
    print(f"  {name:32s} {b['real_time']:10.1f} {b['time_unit']}  (median of {b['repetitions']})")
PY
