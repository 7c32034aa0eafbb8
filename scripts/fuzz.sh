#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, the "fuzz" preset: AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting from its seed corpus
# fuzz/corpus/<name>. Fails on any crash, leak, time-out or memory blow-up.
# Usage: bash scripts/fuzz.sh [seconds per target, default 20] [target name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do n=${src##*/}; names+=("${n%_fuzz.cpp}"); done
fi
for name in "${names[@]}"; do
  work=$(mktemp -d)
  # New inputs go to the scratch folder; the committed seeds stay as they are.
  if ! build/fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=1024 -print_final_stats=1 "$work" "fuzz/corpus/$name" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz: $name failed (log: $work.log, inputs: $work)"
    exit 1
  fi
  echo "fuzz: $name clean for ${seconds} s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" | grep -o '[0-9]*$') runs)"
  rm -rf "$work" "$work.log"
done
