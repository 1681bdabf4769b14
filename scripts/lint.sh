#!/usr/bin/env bash
# Checks the code against .clang-format and .clang-tidy. Needs a configured
# build tree for the compile commands (the test preset's, by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}

mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
# The tool's own code; the Windows platform files need the Windows headers.
findings=$(git ls-files 'src/*.cc' 'tools/*.cc' | grep -v '_windows\.cc$' |
  xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$build" 2>&1 | grep -v 'warnings generated' || true)
if grep -qE 'warning:|error:' <<<"$findings"; then
  echo "$findings"
  exit 1
fi
echo "lint: clean"
