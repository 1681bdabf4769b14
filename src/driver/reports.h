// What each result of a phase tells the user and what it makes of the run:
// one row per result, the only place where results meet messages.
#ifndef BRENNICK_DRIVER_REPORTS_H_
#define BRENNICK_DRIVER_REPORTS_H_

#include <cstddef>

#include "io/job.h"

namespace brennick {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = -1;

// A file a message names, in the order of its slots.
enum class Named {
  kNothing,
  kInput,        // the scenario, or the label list as found
  kWorkingFile,  // "out.scn" or "outlabels2.txt"
  kBackup,       // the input's backup, as the report names it
  kVariants,     // the names that differ from the input's only in case
  kOwner,        // the file a working file left by an earlier run belongs to
  kKept,         // where a replace keeps the original
  kUndeleted,    // a file the job had to remove and could not
};

constexpr size_t kSlots = 5;

struct Report {
  const char* message;  // null: nothing to say
  JobResult result;
  Named named[kSlots];
  int exitStatus;  // of the run, unless a later phase fails it
  bool goesOn;     // whether the run goes on after the phase
};

constexpr size_t kResultCount = static_cast<size_t>(JobResult::kLastResult) + 1;

// One row per result, in the order of JobResult.
extern const Report kScenarioReports[kResultCount];
extern const Report kLabelReports[kResultCount];

inline const Report& reportOf(const Report (&table)[kResultCount], JobResult result) {
  return table[static_cast<size_t>(result)];
}

}  // namespace brennick

#endif  // BRENNICK_DRIVER_REPORTS_H_
