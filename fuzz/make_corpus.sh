#!/usr/bin/env bash
# Writes the seed corpora in fuzz/corpus/ with the fixture generator.
#   fuzz/make_corpus.sh PATH-TO-MKSCENARIO
# The seeds stay small: tiny counts and grids, short filler.
set -euo pipefail
mkscenario=$1
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bytes() { printf "$(printf '\\x%02x' "$@")"; }

conv=corpus/fuzz_converter
rm -rf "$conv" && mkdir -p "$conv"
# Mode 0: whole scenarios, A B WIDTH-WORD HEIGHT-WORD V SEED.
raw() {
  "$mkscenario" "${@:2}" "$tmp/s"
  { bytes 0; cat "$tmp/s"; } > "$conv/$1"
}
raw scenario-empty 0 0 0 0 0 1
raw scenario-small 2 1 4 2 9 2
raw scenario-width-one 1 3 1 5 0 3
"$mkscenario" --version-word 300 1 0 2 1 3 4 "$tmp/s"
{ bytes 0; cat "$tmp/s"; } > "$conv/scenario-version-word-300"

# Mode 1: A B WIDTH-WORD HEIGHT-WORD V(2) SLACK VERSION HIGH BUFFER FAULT FAULT-AT(3)
# COPY-BUDGET (in 512 bytes; 255: no end), then filler from a generated
# scenario's head.
"$mkscenario" 0 0 0 0 0 5 "$tmp/f"
built() {
  local name=$1
  shift
  { bytes 1 "$@"; head -c 48 "$tmp/f"; } > "$conv/$name"
}
built shaped-exact 3 2 8 3 20 0 0 0 0 0 0 0 0 0 255
built shaped-one-short 1 1 2 1 0 0 255 0 0 0 0 0 0 0 0
built shaped-small-buffer 2 2 6 2 7 0 1 0 1 7 0 0 0 0 3
built shaped-read-fault 1 0 4 1 0 1 0 0 0 0 1 0x80 0x35 0 255
built shaped-disk-full 0 2 2 2 3 0 0 0 0 0 2 0x40 0x41 0 255
built shaped-version-40 0 0 0 0 0 0 0 0xf5 40 0 0 0 0 0 0
# Mode 2: A(2) B(2) WIDTH-WORD(2) HEIGHT-WORD(2) EXTRA(2): a grid that wraps
# 32 bits (13·5284·62525 = 2^32 + 4), and tables claiming more than the file.
{ bytes 2 0 0 0 0 0x48 0x29 0x3d 0xf4 4 0; } > "$conv/words-grid-wraps"
{ bytes 2 0xff 0xff 0 0 0 0 0 0 0 1; } > "$conv/words-table-a-full"

# The first byte is the stream buffer size (0: 4 KiB); the rest is the list.
labels=corpus/fuzz_labels
rm -rf "$labels" && mkdir -p "$labels"
list() { { bytes "$2"; printf "$3"; } > "$labels/$1"; }
list normal 0 'Ixol labels\r\n@STRINGHEAP\r\n1234567\r\n@LABELS\r\n1234\r\nname\r\nRename Default Values\r\nbehind\r\n'
list line-feeds-only 3 'h\n@STRINGHEAP\n12345\n@LABELS\n123\nRename Default Values\nx\n'
list heap-marker-first 1 '@STRINGHEAP\r\n@LABELS\r\n@LABELS\r\n7\r\nRename Default Values'
list lone-cr-and-end-of-text 2 'h\r@STRINGHEAP\r\n1\r\r\n@LABELS\r\n12\x1a@LABELS\r\n'
list zero-byte-and-blank 5 'h\r\n@STRINGHEAP \r\n@STRINGHEAP\r\n12\x0034\r\n@labels\r\n@LABELS\r\n\r\n'
{ bytes 0; printf 'h\r\n@STRINGHEAP\r\n'; head -c 479 /dev/zero | tr '\0' 9; printf '@LABELS\r\n5\r\n'; } > "$labels/long-line"

split=corpus/fuzz_split_path
rm -rf "$split" && mkdir -p "$split"
printf 'maps/war1.scn' > "$split/relative"
printf 'D:\\games\\war1.scn' > "$split/drive"
printf 'maps.old/war1.' > "$split/dots"
printf 'C:war1' > "$split/drive-only"
bytes 0x6d 0x81 0x5c 0x2f 0x93 0x2e 0x61 0x2e 0x73 0x63 0x6e > "$split/double-byte"
bytes 0x83 0x5c 0x2e 0x83 0x2f 0x78 0x2e 0x81 > "$split/lead-byte-last"
