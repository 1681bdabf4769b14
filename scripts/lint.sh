#!/usr/bin/env bash
# Checks the code against .clang-format and .clang-tidy. clang-tidy needs the
# compile commands of configured build trees: the test preset's for the tool,
# its tools and the tests (first argument, build/test by default), the fuzz
# preset's for the fuzz targets (second argument, build/fuzz by default).
# Without the fuzz tree the fuzz targets are left out, and under CI=true
# that fails the lint.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
fuzz_build=${2:-build/fuzz}

mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

tidy() {
  local tree=$1
  shift
  printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$tree" 2>&1 |
    grep -v 'warnings generated' || true
}

# The Windows platform files and the Windows-only tests need the Windows
# headers.
mapfile -t own < <(git ls-files 'src/*.cc' 'tools/*.cc' 'tests/*.cc' |
  grep -vE '_windows(_test)?\.cc$|^tests/e2e/(windows_.*|code_page_932_test|hold_open)\.cc$')
findings=$(tidy "$build" "${own[@]}")

mapfile -t fuzz_sources < <(git ls-files 'fuzz/*.cc')
if [[ -f $fuzz_build/compile_commands.json ]]; then
  findings+=$(tidy "$fuzz_build" "${fuzz_sources[@]}")
else
  echo "lint: no $fuzz_build/compile_commands.json; configure the fuzz preset" \
    "(cmake --preset fuzz) to check fuzz/ as well" >&2
  if [[ ${CI:-} == true ]]; then
    exit 1
  fi
fi

if grep -qE 'warning:|error:' <<<"$findings"; then
  echo "$findings"
  exit 1
fi
echo "lint: clean"
