#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang 14), runs each once over
# its seed corpus, then fuzzes each for a bounded time. Fails on any finding;
# the input that caused it is kept in build/fuzz/findings/.
#   scripts/fuzz.sh [SECONDS-PER-TARGET]     (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

cmake --workflow --preset fuzz

status=0
mkdir -p build/fuzz/findings
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  # New inputs go to a working corpus in the build tree; the seeds in the
  # repository stay as they are.
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== $name: fuzzing for ${seconds} s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$name-" \
      "$work" "fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1; then
    tail -n 60 "build/fuzz/$name.log"
    echo "== $name: FINDING (input kept in build/fuzz/findings/)"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/$name.log" || true
  fi
done
exit $status
