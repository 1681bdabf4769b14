#!/usr/bin/env bash
# Builds and runs the whole test suite: every configuration this machine can
# build. Says plainly what it skips and why; under CI=true the package step
# fails instead of skipping.
#
#   scripts/test.sh            every step
#   scripts/test.sh STEP...    only these: native sanitize fuzz lint package windows
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

fail() {
  echo "FAILED: $*"
  exit 1
}

# Says why a step is skipped; under CI that fails the run.
skip() {
  if [ "${CI:-}" = true ]; then
    fail "$* (CI must run every step)"
  fi
  echo "Skipping $*"
}

project_version() {  # the version configured into build directory $1
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

native() {
  echo "== Native test suite"
  command -v strace >/dev/null ||
    echo "The fault injection test is skipped: strace not found (apt-get install strace)"
  command -v groff >/dev/null ||
    echo "The manual page test is skipped: groff not found (apt-get install groff-base)"
  cmake --workflow --preset test
}

sanitize() {
  echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake --workflow --preset sanitize
}

fuzz() {
  # libFuzzer comes with clang's runtime libraries; try linking a target.
  local probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
  if command -v clang++-14 >/dev/null &&
    clang++-14 -x c++ -fsanitize=fuzzer -o /dev/null - <<<"$probe" 2>/dev/null; then
    echo "== Fuzzing, ${FUZZ_SECONDS:-30} s per target"
    scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
  else
    echo "Skipping the fuzz run: clang++-14 with libFuzzer not found (apt-get install clang-14 libclang-rt-14-dev)"
  fi
}

lint() {
  if command -v clang-tidy >/dev/null && command -v clang-format >/dev/null; then
    echo "== Lint (clang-format, clang-tidy)"
    scripts/lint.sh build/test
  else
    echo "Skipping the lint: clang-format or clang-tidy not found"
  fi
}

# The installed package: the tool, its manual page, a conversion of the
# bundled example.
check_installed_package() {
  local version=$1 work
  [ "$(/usr/bin/brennick --version | head -n 1)" = "Brennick V$version" ] ||
    fail "/usr/bin/brennick --version does not show version $version"
  [ "$(man -w brennick)" = /usr/share/man/man1/brennick.1.gz ] ||
    fail "man -w brennick does not find /usr/share/man/man1/brennick.1.gz"
  work=$(mktemp -d)
  cp examples/maps/war1.scn examples/maps/labels.txt "$work"
  (cd "$work" && /usr/bin/brennick war1 >/dev/null) ||
    fail "the installed brennick failed on a copy of examples/maps/war1.scn (in $work)"
  [ "$(od -An -tu1 -j10 -N1 "$work/war1.scn" | tr -d ' ')" = 40 ] ||
    fail "the converted war1.scn does not have version 40 at offset 10 (in $work)"
  ! cmp -s examples/maps/labels.txt "$work/labels.txt" ||
    fail "labels.txt was not rewritten (in $work)"
  rm -r "$work"
  echo "Installed package: --version, man -w and the example conversion are right"
}

package() {
  echo "== Debian package (built, checked by lintian, installed with dpkg and removed)"
  local missing=() tool
  for tool in dpkg-deb dpkg-shlibdeps file lintian man; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    skip "the Debian package: not installed: ${missing[*]} (apt-get install dpkg-dev file lintian man-db)"
    return
  fi
  cmake --workflow --preset package
  local version deb
  version=$(project_version build/package)
  deb=build/package/brennick_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "$deb was not made"
  echo "lintian $deb:"
  lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings in $deb"
  if [ "$(id -u)" -ne 0 ]; then
    skip "the install check of $deb: dpkg -i needs root"
    return
  fi
  # The package is removed again whatever the checks find.
  (
    trap 'dpkg -r brennick >/dev/null' EXIT
    dpkg -i "$deb"
    check_installed_package "$version"
    trap - EXIT
    dpkg -r brennick
    [ ! -e /usr/bin/brennick ] || fail "dpkg -r brennick left /usr/bin/brennick"
  )
}

windows() {
  echo "== Windows test suite (cross-built with MinGW-w64, run under wine)"
  local missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    missing+=("x86_64-w64-mingw32-g++-posix (Debian package g++-mingw-w64-x86-64)")
  command -v wine >/dev/null || command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] ||
    missing+=("wine (Debian packages wine64 and wine)")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Skipping the Windows suite: not installed: ${missing[*]}"
    return
  fi
  cmake --workflow --preset windows

  echo "== Windows version resource and README line ends"
  local version
  version=$(project_version build/windows)
  python3 scripts/check_version_resource.py build/windows/brennick.exe "$version"
  ! grep -qv $'\r$' build/windows/crlf/README.md ||
    fail "build/windows/crlf/README.md has lines without CR LF"
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(native sanitize fuzz lint package windows)
for step in "${steps[@]}"; do
  case $step in
    native | sanitize | fuzz | lint | package | windows) "$step" ;;
    *) fail "no step $step (steps: native sanitize fuzz lint package windows)" ;;
  esac
done
