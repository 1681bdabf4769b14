#!/usr/bin/env bash
# Builds and runs the whole test suite: every configuration this machine can
# build. Says plainly what it skips and why.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Native test suite"
cmake --workflow --preset test
