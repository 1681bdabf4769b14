#!/bin/sh
# The manual page as the build makes it renders without a warning (groff,
# with every warning on, prints nothing), has its sections in the order of
# man-pages(7), and shows the project's version in its footer. Exit status
# 77 (skipped) without groff.
#   manual_page_test.sh PAGE VERSION
page=$1 version=$2
status=0

sections=$(sed -n 's/^\.SH //p' "$page" | tr -d '"' | tr '\n' '/')
expected="NAME/SYNOPSIS/DESCRIPTION/OPTIONS/EXIT STATUS/FILES/EXAMPLES/DIAGNOSTICS/KEEPING FILES SAFE/AUTHORS/COPYRIGHT/SEE ALSO/"
[ "$sections" = "$expected" ] ||
  { echo "sections: $sections"; echo "expected: $expected"; status=1; }
grep -q "^\.TH BRENNICK 1 [0-9-]* \"Brennick $version\" " "$page" ||
  { echo "the footer (.TH) does not show \"Brennick $version\": $(grep '^\.TH' "$page")"; status=1; }
! grep -n '@[A-Z_]*@' "$page" || { echo "placeholders left unfilled"; status=1; }

command -v groff >/dev/null || { echo "groff not found (apt-get install groff-base)";
  [ -z "$BRENNICK_REQUIRE_ALL_TESTS" ] || exit 1; [ $status != 0 ] || exit 77; exit $status; }
warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
exit $status
