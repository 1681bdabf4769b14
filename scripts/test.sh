#!/usr/bin/env bash
# Builds and runs the whole test suite: every configuration this machine can
# build. Says plainly what it skips and why.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

echo "== Native test suite"
command -v strace >/dev/null ||
  echo "The fault injection test is skipped: strace not found (apt-get install strace)"
cmake --workflow --preset test

echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset sanitize

# libFuzzer comes with clang's runtime libraries; try linking a target.
fuzzer_probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if command -v clang++-14 >/dev/null &&
  clang++-14 -x c++ -fsanitize=fuzzer -o /dev/null - <<<"$fuzzer_probe" 2>/dev/null; then
  echo "== Fuzzing, ${FUZZ_SECONDS:-30} s per target"
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
else
  echo "Skipping the fuzz run: clang++-14 with libFuzzer not found (apt-get install clang-14 libclang-rt-14-dev)"
fi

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
