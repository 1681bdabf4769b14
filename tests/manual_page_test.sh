#!/bin/sh
# The manual page renders without a warning: groff, with every warning on,
# prints nothing. Exit status 77 (skipped) without groff.
command -v groff >/dev/null || { echo "groff not found (apt-get install groff-base)";
  [ -z "$BRENNICK_REQUIRE_ALL_TESTS" ] || exit 1; exit 77; }
warnings=$(groff -ww -z -man "$1" 2>&1) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
