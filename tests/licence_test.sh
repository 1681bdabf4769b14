#!/bin/sh
# The Debian package's copyright file grants the licence LICENSE grants: the
# same holder and year, and under "License: Expat" the same text.
#   licence_test.sh LICENSE packaging/debian/copyright
license=$1 copyright=$2
status=0

holder=$(sed -n 's/^Copyright (c) //p' "$license")
[ -n "$holder" ] || { echo "$license has no line \"Copyright (c) YEAR HOLDER\""; exit 1; }
grep -qx "Copyright: $holder" "$copyright" ||
  { echo "$copyright does not say \"Copyright: $holder\""; status=1; }
[ "$(grep -c '^License: Expat$' "$copyright")" = 2 ] ||
  { echo "$copyright does not name the licence Expat for Files: * and in a paragraph of its own"; status=1; }

# LICENSE after its copyright line, and the text of the stand-alone licence
# paragraph, unfolded: the leading space dropped, " ." an empty line.
scratch=$(mktemp -d) || exit 1
trap 'rm -r "$scratch"' EXIT
sed '1,/^Copyright (c) /d' "$license" | sed '/./,$!d' >"$scratch/LICENSE"
awk '/^License: Expat$/ { n++; next } n == 2 && /^ / { print } n == 2 && !/^ / { exit }' \
  "$copyright" | sed -e 's/^ //' -e 's/^\.$//' >"$scratch/copyright"
diff -u "$scratch/LICENSE" "$scratch/copyright" ||
  { echo "The licence text in $copyright differs from $license's"; status=1; }
exit $status
