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
// `working` was cut off. With `original` (the list, kept beside it), the
// original rewrites to `working` (`rewritesToWorking`) and `list` begins
// as `working` does: past the bytes that agree with it, a list of the
// original's size holds the original's, and a longer one nothing else; it
// grew as the copy passed the original's end. Without one, the copy of
// `working` is complete and only the cut to its length is missing. Nothing
// when a read failed.
std::optional<bool> isTornListReplace(ReadableFile& list, ReadableFile& working,
                                      ReadableFile* original, bool rewritesToWorking);

}  // namespace brennick

#endif  // BRENNICK_LABELS_CONVERTED_LIST_H_
