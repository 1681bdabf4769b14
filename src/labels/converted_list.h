// Tells a label list that the rewrite has already made: rewriting it again
// would drop a real line each time.
#ifndef BRENNICK_LABELS_CONVERTED_LIST_H_
#define BRENNICK_LABELS_CONVERTED_LIST_H_

#include "io/input_stream.h"

namespace brennick {

// True when the list carries every mark the rewrite leaves: the line after
// the heap marker begins with the heap size, the line after the label
// marker with the label count, the end marker is followed by exactly one
// empty line and then the end of the file, and every line ends in CR LF.
// Reads `list` from its position to its end.
bool isConvertedList(InputStream& list);

}  // namespace brennick

#endif  // BRENNICK_LABELS_CONVERTED_LIST_H_
