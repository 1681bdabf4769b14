// Tells a label list that the rewrite has already made, and a list over
// which a rewrite's replace was cut off: rewriting either again would drop
// a real line each time.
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

// Whether `list` is a list over which the replace by the rewritten list
// `working` was cut off. The replace empties the list first, so such a list
// holds a beginning of `working` and nothing else: writing all of
// `working` over it loses nothing. Nothing when a read failed.
std::optional<bool> isTornListReplace(ReadableFile& list, ReadableFile& working);

}  // namespace brennick

#endif  // BRENNICK_LABELS_CONVERTED_LIST_H_
