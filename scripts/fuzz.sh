#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang 14), runs each once over
# its seed corpus, then fuzzes each. Fails on any finding; the input that
# caused it is kept in build/fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET]     fuzz each for a time (default 30),
#                                            growing build/fuzz/corpus/
#   scripts/fuzz.sh --runs N [--seed S]      fuzz each for N inputs with the
#                                            random seed S (default 1), from
#                                            the seeds alone: the same commit
#                                            gives the same runs (scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh [SECONDS-PER-TARGET] | --runs N [--seed S]" >&2
  exit 2
}
seconds=30 runs="" seed=1
if [ "${1:-}" = --runs ]; then
  [ $# -ge 2 ] || usage
  runs=$2
  shift 2
  if [ "${1:-}" = --seed ]; then
    [ $# -ge 2 ] || usage
    seed=$2
    shift 2
  fi
  [ $# -eq 0 ] || usage
  [[ $runs =~ ^[1-9][0-9]*$ && $seed =~ ^[0-9]+$ ]] || usage
elif [ $# -gt 0 ]; then
  [ $# -eq 1 ] && [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
  seconds=$1
fi

cmake --workflow --preset fuzz

# Which inputs libFuzzer tries also follows the values the target compares,
# and among them are addresses: a bounded run goes without address space
# randomisation where the machine allows it (setarch -R), and says when not.
run=()
if [ -n "$runs" ]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
  else
    echo "Note: setarch -R is not allowed here; with address space randomisation the" \
      "inputs tried can differ a little from run to run"
  fi
fi

status=0
mkdir -p build/fuzz/findings
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  # New inputs go to a working corpus in the build tree; the seeds in the
  # repository stay as they are.
  if [ -n "$runs" ]; then
    # A fresh working corpus, single process, no corpus reloads and no time
    # limit: what is run depends on the seeds, N and S alone.
    work=build/fuzz/bounded-corpus/$name
    rm -rf "$work"
    mkdir -p "$work"
    echo "== $name: fuzzing $runs inputs, seed $seed"
    limit=(-runs="$runs" -seed="$seed" -reload=0)
  else
    work=build/fuzz/corpus/$name
    mkdir -p "$work"
    echo "== $name: fuzzing for ${seconds} s"
    limit=(-max_total_time="$seconds")
  fi
  if ! "${run[@]}" "$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$name-" \
      "$work" "fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1; then
    tail -n 60 "build/fuzz/$name.log"
    echo "== $name: FINDING (input kept in build/fuzz/findings/)"
    status=1
  else
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::new_units_added|^Done' \
      "build/fuzz/$name.log" || true
  fi
done
exit $status
