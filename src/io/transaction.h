// The files of one run, a scenario and the label list beside it, replaced
// in an order that lets the next run finish whatever a cut leaves: both
// working files are complete and synced before either rename, the
// scenario's rename comes first, and one folder sync makes both durable.
#ifndef BRENNICK_IO_TRANSACTION_H_
#define BRENNICK_IO_TRANSACTION_H_

#include <functional>

#include "io/working_file.h"
#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

// Runs `first` and, where `second` makes one once `first` is prepared (it
// may need to know `first`'s file), the second job through their steps. A
// refusal of the second alone lets `first` go on; `first` failing ends
// both. Each job's report tells how it ended.
void runTransaction(WorkingFileJob& first, const std::function<WorkingFileJob*()>& second,
                    Disk& disk, Termination& termination);

}  // namespace brennick

#endif  // BRENNICK_IO_TRANSACTION_H_
