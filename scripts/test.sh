#!/usr/bin/env bash
# Builds and runs the whole test suite: every configuration this machine can
# build. Says plainly what it skips and why.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Native test suite"
cmake --workflow --preset test

if command -v clang-tidy >/dev/null && command -v clang-format >/dev/null; then
  echo "== Lint (clang-format, clang-tidy)"
  scripts/lint.sh build/test
else
  echo "Skipping the lint: clang-format or clang-tidy not found"
fi

echo "== Windows test suite (cross-built with MinGW-w64, run under wine)"
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  missing+=("x86_64-w64-mingw32-g++-posix (Debian package g++-mingw-w64-x86-64)")
command -v wine >/dev/null || command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] ||
  missing+=("wine (Debian packages wine64 and wine)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "Skipping the Windows suite: not installed: ${missing[*]}"
  exit 0
fi
cmake --workflow --preset windows
