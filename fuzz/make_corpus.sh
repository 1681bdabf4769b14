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

# fuzz_leftover: a kind (0 scenario, 1 list), the original and the other
# file, then the choices in the order of fuzz_leftover.cc's readChoices,
# then random bytes.
leftover=corpus/fuzz_leftover
rm -rf "$leftover" && mkdir -p "$leftover"
# Three bytes of N, low byte first.
le3() { echo $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)); }
# NAME ORIGINAL-AND-OTHER... -- INPUT TEAR WORKING PREFIX FLIP-AT FLIP FOLDER
# OTHER-TEAR JUNK FAULT FAILS-AT [RANDOM-BYTE...]
state() {
  local name=$1 head=()
  shift
  while [ "$1" != -- ]; do head+=("$1"); shift; done
  shift
  bytes "${head[@]}" "$1" $(le3 "$2") "$3" $(le3 "$4") $(le3 "$5") "$6" "$7" $(le3 "$8") \
    $(le3 "$9") "${10}" $(le3 "${11}") "${@:12}" > "$leftover/$name"
}
# The scenario A=3 B=2 WIDTH-WORD=8 HEIGHT-WORD=3 V=300 SEED=2, no flips
# (17407 bytes, its first table at 15196, its conversion 17383 bytes); the
# other is the same fixture from the next seed.
scenario=(0 3 2 8 3 0x2c 0x01 1 0 2)
state scenario-prefix-of-conversion "${scenario[@]}" -- 0 0 1 9000 0 0 0 0 0 0 0
state scenario-whole-conversion "${scenario[@]}" -- 0 0 0 0 0 0 0 0 0 0 0
state scenario-replaced "${scenario[@]}" -- 1 0 0 0 0 0 0 0 0 0 0
state scenario-copy-of-the-original "${scenario[@]}" -- 0 0 7 0 0 0 0 0 0 0 0
state scenario-older-copy-back-cut-off "${scenario[@]}" -- 3 16000 0 0 0 0 0 0 0 0 0
state scenario-lost-writes "${scenario[@]}" -- 0 0 5 9000 0 0 0 0 0 0 0
state scenario-flipped-conversion "${scenario[@]}" -- 0 0 6 0 16000 64 0 0 0 0 0
state scenario-random-working "${scenario[@]}" -- 0 0 4 0 0 0 0 0 0 0 0 \
  0x12 0x34 0x56 0x78 0x9a 0xbc 0xde 0xf0
state scenario-other-owner "${scenario[@]}" -- 0 0 2 0 0 0 1 0 0 0 0
state scenario-other-begun "${scenario[@]}" -- 0 0 3 9000 0 0 1 0 0 0 0
state scenario-two-owners "${scenario[@]}" -- 0 0 2 0 0 0 17 0 0 0 0
state scenario-other-owner-unlisted "${scenario[@]}" -- 0 0 2 0 0 0 65 0 0 0 0
state scenario-converted-beside-other-conversion "${scenario[@]}" -- 4 0 2 0 0 0 12 0 0 0 0
state scenario-junk-beside "${scenario[@]}" -- 0 0 2 0 0 0 33 0 5000 0 0
state scenario-read-fault "${scenario[@]}" -- 0 0 0 0 0 0 0 0 0 5 100
state scenario-owner-read-fault "${scenario[@]}" -- 0 0 2 0 0 0 17 0 0 7 15000
# The list: CR LF, a heap marker with 456765 (12345 times 37), a label
# marker with 123, the end marker (shape 0x55): 70 bytes, its rewrite 60;
# the other is it cut after 40 bytes.
list=(1 0x55 0 0x39 0x30 0x7b 2 40 0 0 0)
state list-whole-rewrite "${list[@]}" -- 0 0 0 0 0 0 0 0 0 0 0
state list-prefix-of-rewrite "${list[@]}" -- 0 0 1 20 0 0 0 0 0 0 0
state list-replaced "${list[@]}" -- 1 0 0 0 0 0 0 0 0 0 0
state list-older-copy-back-cut-off "${list[@]}" -- 3 30 0 0 0 0 0 0 0 0 0
state list-other-rewrite "${list[@]}" -- 0 0 2 0 0 0 0 0 0 0 0
state list-copy-of-the-list "${list[@]}" -- 0 0 7 0 0 0 0 0 0 0 0

split=corpus/fuzz_split_path
rm -rf "$split" && mkdir -p "$split"
printf 'maps/war1.scn' > "$split/relative"
printf 'D:\\games\\war1.scn' > "$split/drive"
printf 'maps.old/war1.' > "$split/dots"
printf 'C:war1' > "$split/drive-only"
bytes 0x6d 0x81 0x5c 0x2f 0x93 0x2e 0x61 0x2e 0x73 0x63 0x6e > "$split/double-byte"
bytes 0x83 0x5c 0x2e 0x83 0x2f 0x78 0x2e 0x81 > "$split/lead-byte-last"
