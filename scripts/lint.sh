#!/usr/bin/env bash
# Checks the code against .clang-format and .clang-tidy. clang-tidy reads the
# compile commands of three configured build trees, the arguments in this
# order (the defaults are the presets' trees):
#   build/test     the tool, its tools and the tests, as Linux compiles them
#   build/fuzz     the fuzz targets
#   build/windows  the Windows sources, as the MinGW-w64 cross build compiles
#                  them: the Windows-only files and the files with Windows
#                  branches (_WIN32)
# A tree without compile commands is left out, and under CI=true that fails
# the lint. Any failure of clang-tidy fails it: a finding, a file it cannot
# parse or has no compile command for, a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
fuzz_build=${2:-build/fuzz}
windows_build=${3:-build/windows}

mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

output=$(mktemp)
trap 'rm -f "$output"' EXIT
failed=0

# tidy TREE [CLANG-TIDY-ARGUMENT...] -- FILE...
# Checks the files with the compile commands of TREE; what clang-tidy says
# goes to $output, and any failure sets $failed.
tidy() {
  local tree=$1 arguments=() file
  shift
  while [[ $1 != -- ]]; do
    arguments+=("$1")
    shift
  done
  shift
  # clang-tidy guesses the flags of a file that has no compile command.
  for file; do
    if ! grep -qF "\"file\": \"$PWD/$file\"" "$tree/compile_commands.json"; then
      echo "lint: $tree/compile_commands.json has no command for $file" >>"$output"
      failed=1
    fi
  done
  printf '%s\n' "$@" |
    xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$tree" "${arguments[@]}" >>"$output" 2>&1 ||
    failed=1
}

# Says that tree $1 (preset $2) is missing, and what goes unchecked ($3);
# under CI that is a failure.
missing() {
  echo "lint: no $1/compile_commands.json; configure the $2 preset" \
    "(cmake --preset $2) to check $3 as well" >>"$output"
  if [[ ${CI:-} == true ]]; then
    failed=1
  fi
}

# The Windows-only files; the native tree does not compile them.
windows_only='_windows(_test)?\.cc$|^tests/e2e/(windows_.*|code_page_932_test|hold_open)\.cc$'

mapfile -t own < <(git ls-files 'src/*.cc' 'tools/*.cc' 'tests/*.cc' | grep -vE "$windows_only")
tidy "$build" -- "${own[@]}"

mapfile -t fuzz_sources < <(git ls-files 'fuzz/*.cc')
if [[ -f $fuzz_build/compile_commands.json ]]; then
  tidy "$fuzz_build" -- "${fuzz_sources[@]}"
else
  missing "$fuzz_build" fuzz fuzz/
fi

# clang 14 finds neither MinGW's libstdc++ headers nor only MinGW's C
# headers by itself, so they come from the cross compiler's own search list:
# the C++ directories first, then clang's builtin headers in place of GCC's,
# then the C library's.
windows_arguments() {
  local cxx gcc_include dir
  cxx=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$windows_build/compile_commands.json" |
    head -n 1)
  gcc_include=$(realpath -m "$("$cxx" -print-file-name=include)")
  windows=(--extra-arg=--target="$("$cxx" -dumpmachine)" --extra-arg=-nostdlibinc)
  while read -r dir; do
    dir=$(realpath -m "$dir")
    case $dir in
      "$gcc_include" | "$gcc_include"-fixed) ;;
      */c++ | */c++/*) windows+=(--extra-arg=-isystem"$dir") ;;
      *) windows+=(--extra-arg=-idirafter"$dir") ;;
    esac
  done < <("$cxx" -x c++ -E -v /dev/null 2>&1 >/dev/null |
    sed -n '/^#include <\.\.\.> search starts here:$/,/^End of search list\.$/{//!p}')
  if [[ ${windows[*]} != *-isystem* || ${windows[*]} != *-idirafter* ]]; then
    echo "lint: no C++ and C header directories in the search list of $cxx" >&2
    exit 1
  fi
}

if [[ -f $windows_build/compile_commands.json ]]; then
  windows_arguments
  mapfile -t windows_sources < <(
    git ls-files 'src/*.cc' 'tools/*.cc' 'tests/*.cc' | grep -E "$windows_only"
    git grep -l -w _WIN32 -- 'src/*.cc' 'tools/*.cc' 'tests/*.cc' | grep -vE "$windows_only"
  )
  tidy "$windows_build" "${windows[@]}" -- "${windows_sources[@]}"
else
  missing "$windows_build" windows "the Windows sources"
fi

# What clang-tidy said, less its counts of warnings (most are in system
# headers, which it hides).
grep -v 'warnings\( and [0-9]* errors\?\)\? generated\.$' "$output" || true
if [[ $failed != 0 ]] || grep -qE 'warning:|error:' "$output"; then
  echo "lint: failed" >&2
  exit 1
fi
echo "lint: clean"
