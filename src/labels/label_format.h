// The label list "labels.txt": a text file read and written in pieces of at
// most 479 characters, in which five lines mean something to the rewrite.
//
//   first line          never copied
//   ...                 copied
//   @STRINGHEAP         heap marker
//   nnnnn...            heap-size line: its number becomes 16368
//   ...
//   @LABELS             label marker
//   nnn...              label-count line: its number becomes 606
//   ...
//   Rename Default Values   end marker: the list is cut after it
#ifndef BRENNICK_LABELS_LABEL_FORMAT_H_
#define BRENNICK_LABELS_LABEL_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace brennick {
namespace label_format {

constexpr char kLabelListName[] = "labels.txt";
constexpr char kWorkingLabelFileName[] = "outlabels2.txt";

// A piece is the text up to and including the next "\n", or at most this
// many characters.
constexpr size_t kPieceCapacity = 479;

constexpr std::string_view kHeapMarker = "@STRINGHEAP\n";
constexpr std::string_view kLabelMarker = "@LABELS\n";
constexpr std::string_view kEndMarker = "Rename Default Values\n";

// Written by position over the start of the line after each marker.
constexpr std::string_view kHeapSize = "16368";
constexpr std::string_view kLabelCount = "606";

// On disk: lines end in CR LF; a byte 0x1A ends the list.
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfText = '\x1A';

}  // namespace label_format
}  // namespace brennick

#endif  // BRENNICK_LABELS_LABEL_FORMAT_H_
