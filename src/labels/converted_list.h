// Tells a label list that the rewrite has already made, or that no rewrite
// could later recognise: rewriting either again would drop a real line
// each time.
#ifndef BRENNICK_LABELS_CONVERTED_LIST_H_
#define BRENNICK_LABELS_CONVERTED_LIST_H_

#include <optional>

#include "labels/text_stream.h"
#include "platform/disk.h"

namespace brennick {

// Whether the rewrite would change no number of the list: the line after
// its heap marker begins with the heap size and, where a label marker
// follows, the line after that with the label count. Line ends, a missing
// or trimmed last empty line, a missing end marker or lines behind it do
// not matter; a list without a heap marker is not converted. Nothing when
// the list could not be read. Reads `list` from its position.
std::optional<bool> isConvertedList(TextReader& list);

// What the rewrite would make of a list, as the run decides whether to
// rewrite it at all.
enum class ListState {
  kConverted,       // the numbers rule says converted
  kBeginsAtHeap,    // its first line is the heap marker, where a rewritten
                    // list begins: an edited rewritten list
  kNoHeapSizeLine,  // the rewrite would find no heap-size line, so every
                    // rewrite would drop another of its lines
  kNotConverted,    // plainly not converted: the rewrite is due
};

// The state of the list read from its position; nothing when it could not
// be read.
std::optional<ListState> examineList(TextReader& list);

}  // namespace brennick

#endif  // BRENNICK_LABELS_CONVERTED_LIST_H_
