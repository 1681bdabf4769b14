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
