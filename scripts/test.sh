#!/usr/bin/env bash
# Builds and runs the whole test suite: every configuration this machine can
# build. Says plainly what it skips and why. Under CI=true nothing is
# skipped: a step or a test that would be skipped fails the run.
#
# The suite leaves the system as it found it: only under CI=true does the
# package step install the package (and remove it again), and never over a
# brennick package that is there already.
#
#   scripts/test.sh            every step
#   scripts/test.sh STEP...    only these: native sanitize fuzz lint install package windows
#
# The fuzz step is the same for the same commit: each target runs over its
# seeds, then FUZZ_RUNS inputs (default 20000) with the random seed FUZZ_SEED
# (default 1). To fuzz for a time: scripts/fuzz.sh SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The tests that skip themselves where a tool is missing fail instead.
if [ "${CI:-}" = true ]; then
  export BRENNICK_REQUIRE_ALL_TESTS=1
fi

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

# Runs workflow preset $1, its output also kept in build/$1.log. Under CI a
# test that ctest did not run (skipped or disabled) fails the step.
workflow() {
  local preset=$1 log=build/$1.log
  mkdir -p build
  cmake --workflow --preset "$preset" 2>&1 | tee "$log"
  if [ "${CI:-}" = true ] && grep -q '^The following tests did not run:' "$log"; then
    sed -n '/^The following tests did not run:/,/^$/p' "$log"
    fail "tests of the $preset preset did not run (CI must run every test; see $log)"
  fi
}

copyright_line() {  # LICENSE's, which the tool and its resource show
  grep -m 1 '^Copyright (c) ' LICENSE
}

project_version() {  # the version configured into build directory $1
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

native() {
  echo "== Native test suite"
  command -v strace >/dev/null ||
    skip "the fault injection test: strace not found (apt-get install strace)"
  command -v python3 >/dev/null ||
    skip "the fault injection test: python3 not found (apt-get install python3)"
  command -v groff >/dev/null ||
    skip "the manual page test: groff not found (apt-get install groff-base)"
  workflow test
}

sanitize() {
  echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  workflow sanitize
}

# Whether the fuzz preset can be built: libFuzzer comes with clang's runtime
# libraries; try linking a target.
have_libfuzzer() {
  local probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
  command -v clang++-14 >/dev/null &&
    clang++-14 -x c++ -fsanitize=fuzzer -o /dev/null - <<<"$probe" 2>/dev/null
}
no_libfuzzer="clang++-14 with libFuzzer not found (apt-get install clang-14 libclang-rt-14-dev)"

fuzz() {
  if have_libfuzzer; then
    echo "== Fuzzing, ${FUZZ_RUNS:-20000} inputs per target, seed ${FUZZ_SEED:-1}"
    scripts/fuzz.sh --runs "${FUZZ_RUNS:-20000}" --seed "${FUZZ_SEED:-1}"
  else
    skip "the fuzz run: $no_libfuzzer"
  fi
}

# What the windows preset needs and this machine lacks, one a line.
windows_missing() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    echo "x86_64-w64-mingw32-g++-posix (Debian package g++-mingw-w64-x86-64)"
  command -v wine >/dev/null || command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] ||
    echo "wine (Debian packages wine64 and wine)"
  command -v groff >/dev/null || echo "groff, which writes README.txt (Debian package groff-base)"
}

# Configures preset $1 for its compile commands; its output is kept in
# build/configure-$1.log, and shown when it fails.
configure() {
  local log=build/configure-$1.log
  mkdir -p build
  cmake --preset "$1" >"$log" 2>&1 || {
    cat "$log"
    fail "cmake --preset $1 (see $log)"
  }
}

lint() {
  if command -v clang-tidy >/dev/null && command -v clang-format >/dev/null; then
    echo "== Lint (clang-format, clang-tidy)"
    # The code is formatted and checked with version 14 (Debian 12); other
    # versions format some lines differently and know other checks.
    local tool version
    for tool in clang-format clang-tidy; do
      version=$("$tool" --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
      if [ "$version" != 14 ]; then
        [ "${CI:-}" != true ] ||
          fail "$tool is version ${version:-unknown}, not 14 (Debian 12: apt-get install $tool)"
        echo "Note: $tool is version ${version:-unknown}; the code follows version 14"
      fi
    done
    # clang-tidy reads the compile commands of the native, fuzz and Windows
    # trees; configuring a tree writes them (and the headers it generates).
    local missing
    configure test
    if have_libfuzzer; then
      configure fuzz
    else
      skip "the lint of fuzz/: $no_libfuzzer"
    fi
    missing=$(windows_missing)
    if [ -z "$missing" ]; then
      configure windows
    else
      skip "the lint of the Windows sources: not installed: $(paste -sd ' ' <<<"$missing")"
    fi
    scripts/lint.sh build/test build/fuzz build/windows
  else
    skip "the lint: clang-format or clang-tidy not found (apt-get install clang-format clang-tidy)"
  fi
}

# The executable $1, wherever it is: its --version shows version $2 and
# LICENSE's copyright line, and it converts a copy of the bundled example.
check_executable() {
  local brennick=$1 version=$2 shown work
  shown=$("$brennick" --version) || fail "$brennick --version failed"
  [ "$(head -n 1 <<<"$shown")" = "Brennick V$version" ] ||
    fail "$brennick --version does not show version $version"
  grep -qxF "$(copyright_line)" <<<"$shown" ||
    fail "$brennick --version does not show LICENSE's copyright line"
  work=$(mktemp -d)
  cp examples/maps/war1.scn examples/maps/labels.txt "$work"
  (cd "$work" && "$brennick" war1 >/dev/null) ||
    fail "$brennick failed on a copy of examples/maps/war1.scn (in $work)"
  [ "$(od -An -tu1 -j10 -N1 "$work/war1.scn" | tr -d ' ')" = 40 ] ||
    fail "the converted war1.scn does not have version 40 at offset 10 (in $work)"
  ! cmp -s examples/maps/labels.txt "$work/labels.txt" ||
    fail "labels.txt was not rewritten (in $work)"
  rm -r "$work"
}

# The quick start's build alone is enough to install from: in a scratch copy
# of the sources, the example workflow, then cmake --install into a scratch
# prefix, which must hold every installed file.
install_after_example() {
  echo "== Install after the example workflow alone (in a scratch copy of the sources)"
  local work version path
  work=$(mktemp -d)
  mkdir "$work/source"
  tar -C . --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$work/source" -xf -
  (cd "$work/source" && cmake --workflow --preset example >"$work/example.log" 2>&1) ||
    { cat "$work/example.log"; fail "cmake --workflow --preset example failed (in $work/source)"; }
  cmake --install "$work/source/build/release" --prefix "$work/prefix" ||
    fail "cmake --install after the example workflow failed (in $work)"
  for path in bin/brennick share/man/man1/brennick.1.gz share/doc/brennick/README.md \
    share/doc/brennick/safety.md share/doc/brennick/changelog.gz share/doc/brennick/LICENSE; do
    [ -f "$work/prefix/$path" ] || fail "cmake --install did not install $path (in $work/prefix)"
  done
  version=$(project_version "$work/source/build/release")
  check_executable "$work/prefix/bin/brennick" "$version"
  rm -r "$work"
  echo "Installed into a scratch prefix after the example workflow: every file, and the tool runs"
}

# The package as built, without installing it: what dpkg-deb lists, and the
# executable and the manual page extracted into a scratch folder, run from
# there. Leaves the system as it was.
check_package_files() {
  local deb=$1 version=$2 listing path work page
  listing=$(dpkg-deb --contents "$deb")
  for path in usr/bin/brennick usr/share/man/man1/brennick.1.gz usr/share/doc/brennick/README.md \
    usr/share/doc/brennick/safety.md usr/share/doc/brennick/changelog.gz \
    usr/share/doc/brennick/copyright; do
    grep -q " \./$path\$" <<<"$listing" || fail "$deb does not hold /$path"
  done
  work=$(mktemp -d)
  dpkg-deb -x "$deb" "$work"
  check_executable "$work/usr/bin/brennick" "$version"
  page=$work/usr/share/man/man1/brennick.1.gz
  [ -z "$(zcat "$page" | groff -ww -z -man 2>&1)" ] || fail "groff warns about the packaged manual page"
  man -l "$page" 2>/dev/null | tail -n 1 | grep -q "^Brennick $version " ||
    fail "the packaged manual page's footer does not show Brennick $version"
  rm -r "$work"
  echo "Package files: the contents, the extracted executable and manual page are right"
}

# The installed package: the tool, its manual page, a conversion of the
# bundled example.
check_installed_package() {
  local version=$1
  check_executable /usr/bin/brennick "$version"
  [ "$(man -w brennick)" = /usr/share/man/man1/brennick.1.gz ] ||
    fail "man -w brennick does not find /usr/share/man/man1/brennick.1.gz"
  echo "Installed package: --version, man -w and the example conversion are right"
}

# Builds the package and checks it by lintian and by its files. Only under
# CI=true is it also installed with dpkg and removed again: elsewhere the
# suite leaves the system as it found it.
package() {
  echo "== Debian package (built, checked by lintian and by its files; installed and removed under CI)"
  local missing=() tool
  for tool in dpkg-deb dpkg-shlibdeps file lintian man groff; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    skip "the Debian package: not installed: ${missing[*]} (apt-get install dpkg-dev file lintian man-db groff-base)"
    return
  fi
  cmake --workflow --preset package
  local version deb status
  version=$(project_version build/package)
  deb=build/package/brennick_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "$deb was not made"
  echo "lintian $deb:"
  lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings in $deb"
  check_package_files "$deb" "$version"

  if [ "${CI:-}" != true ]; then
    echo "Not installing $deb: the install round trip (dpkg -i, dpkg -r) runs under CI=true only"
    return
  fi
  [ "$(id -u)" -eq 0 ] || fail "the install round trip of $deb: dpkg -i needs root"
  # dpkg -i would replace a package that is there, and dpkg -r then remove
  # it: whoever installed it would lose it.
  status=$(dpkg-query -W -f='${db:Status-Status}' brennick 2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != not-installed ]; then
    fail "a brennick package is installed (dpkg status: $status); the install round trip" \
      "would replace it, so it is not made, and the installed package is left as it is"
  fi
  echo "== Installing $deb, checking it and removing it again"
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
  local missing
  missing=$(windows_missing)
  if [ -n "$missing" ]; then
    skip "the Windows suite: not installed: $(paste -sd ' ' <<<"$missing")"
    return
  fi
  workflow windows
  # The runs that wine failed to start and that were started again (by
  # cmake/run_under_wine.py), as the test log has them.
  local retries
  retries=$(grep '^retrying after wine start-up failure: ' \
    build/windows/Testing/Temporary/LastTest.log || true)
  echo "Runs started again after a wine start-up failure: $(grep -c . <<<"$retries" || true)"
  [ -z "$retries" ] || echo "$retries"

  echo "== Windows version resource, and the ZIP's files"
  local version name zip work listed expected text
  version=$(project_version build/windows)
  python3 scripts/check_version_resource.py build/windows/brennick.exe "$version" \
    "$(copyright_line)"
  cpack --preset windows
  # The ZIP unpacks into a folder of its own name.
  name=brennick-$version-windows-x64
  zip=build/windows/$name.zip
  [ -f "$zip" ] || fail "$zip was not made"
  work=$(mktemp -d)
  (cd "$work" && cmake -E tar xf "$OLDPWD/$zip")
  listed=$(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  expected="$name/LICENSE.txt $name/README.txt $name/brennick-each.exe $name/brennick.exe "
  [ "$listed" = "$expected" ] || fail "$zip holds: $listed(expected: $expected)"
  # The drop target for many scenarios is the same program.
  cmp -s "$work/$name/brennick.exe" "$work/$name/brennick-each.exe" ||
    fail "brennick-each.exe in $zip is not brennick.exe under a second name"
  for text in README.txt LICENSE.txt; do
    [ -s "$work/$name/$text" ] || fail "$text in $zip is empty"
    ! grep -qv $'\r$' "$work/$name/$text" || fail "$text in $zip has lines without CR LF"
  done
  # README.txt's list of the ZIP's contents names every file in it.
  for path in $listed; do
    grep -qF "\"${path#"$name/"}\"" "$work/$name/README.txt" ||
      fail "README.txt in $zip does not name ${path#"$name/"}"
  done
  # The packed executable is stripped: its resource is checked again.
  python3 scripts/check_version_resource.py "$work/$name/brennick.exe" "$version" \
    "$(copyright_line)"
  rm -r "$work"
  echo "$zip: $name/ with brennick.exe, brennick-each.exe, README.txt and LICENSE.txt, the texts with CR LF line ends"
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(native sanitize fuzz lint install package windows)
for step in "${steps[@]}"; do
  case $step in
    native | sanitize | fuzz | lint | package | windows) "$step" ;;
    install) install_after_example ;;
    *) fail "no step $step (steps: native sanitize fuzz lint install package windows)" ;;
  esac
done
