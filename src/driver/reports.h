// What each result of a phase tells the user and what it makes of the run:
// one row per result, the only place where results meet messages.
#ifndef BRENNICK_DRIVER_REPORTS_H_
#define BRENNICK_DRIVER_REPORTS_H_

#include <cstddef>

#include "driver/messages.h"
#include "io/working_file.h"

namespace brennick {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = -1;

// A file a message names, in the order of its "%s" slots.
enum class Named {
  kNothing,
  kInput,        // the scenario, or the label list as found
  kWorkingFile,  // "out.scn" or "outlabels2.txt"
  kBackup,       // the input's name and ".v44"
  kVariants,     // the names that differ from the input's only in case
};

struct Report {
  JobResult result;
  const char* message;  // null: nothing to say
  Named first;
  Named second;
  int exitStatus;  // of the run, unless a later phase fails it
  bool goesOn;     // whether the run goes on after the phase
};

namespace reports {

constexpr Named kNone = Named::kNothing;
constexpr Named kInput = Named::kInput;
constexpr Named kWorking = Named::kWorkingFile;
constexpr Named kBackup = Named::kBackup;

// A failure that ends the run, and one after which it goes on.
constexpr Report ends(JobResult result, const char* message, Named first, Named second = kNone) {
  return {result, message, first, second, kExitFailure, false};
}
constexpr Report goesOn(JobResult result, const char* message, Named first, Named second = kNone) {
  return {result, message, first, second, kExitFailure, true};
}
constexpr Report done(JobResult result) {
  return {result, nullptr, kNone, kNone, kExitSuccess, true};
}

}  // namespace reports

namespace m = messages;
using R = JobResult;

constexpr Report kScenarioReports[] = {
    reports::done(R::kDone),
    reports::done(R::kNotNeeded),
    reports::ends(R::kInputMissing, m::kUnableToFind, reports::kInput),
    reports::ends(R::kInputAmbiguous, m::kUnableToFind, reports::kInput),
    reports::ends(R::kInputUnusable, m::kUnableToFind, reports::kInput),
    reports::ends(R::kInputIsDevice, m::kIsDevice, reports::kInput),
    reports::ends(R::kInputInUse, m::kInUse, reports::kInput),
    reports::ends(R::kInputIsOtherFile, m::kUnableToFind, reports::kInput),
    reports::ends(R::kInputIsWorkingFile, m::kIsWorkingFile, reports::kInput, reports::kWorking),
    reports::ends(R::kCannotClaim, m::kUnableToCreate, reports::kWorking),
    reports::ends(R::kWorkingFileHoldsData, m::kLeftFromEarlierRun, reports::kWorking),
    reports::ends(R::kBackupExists, m::kBackupExists, reports::kBackup),
    reports::ends(R::kCannotBackUp, m::kUnableToBackUp, reports::kBackup),
    reports::ends(R::kRejected, m::kNotAScenario, reports::kInput),
    reports::ends(R::kReadFailed, m::kUnableToRead, reports::kInput),
    reports::ends(R::kWriteFailed, m::kUnableToWrite, reports::kWorking),
    reports::ends(R::kInputChanged, m::kChanged, reports::kInput),
    reports::ends(R::kInterrupted, m::kInterrupted, reports::kInput),
    reports::ends(R::kReplaceFailed, m::kUnableToReplace, reports::kInput, reports::kWorking),
    reports::ends(R::kReplaceDamaged, m::kReplaceDamaged, reports::kInput, reports::kWorking),
    // The scenario is converted; a working file left beside it still fails
    // the run, so that scripts see it.
    reports::goesOn(R::kRemoveFailed, m::kUnableToDelete, reports::kWorking),
};

// The scenario was converted whatever the label phase does; a list left as
// it was still fails the run, so that scripts see it.
constexpr Report kLabelReports[] = {
    reports::done(R::kDone),
    reports::done(R::kNotNeeded),     // already converted
    reports::done(R::kInputMissing),  // no list beside the scenario
    reports::goesOn(R::kInputAmbiguous, m::kAmbiguousLabels, Named::kVariants),
    reports::goesOn(R::kInputUnusable, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kInputIsDevice, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kInputInUse, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kInputIsOtherFile, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kInputIsWorkingFile, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kCannotClaim, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kWorkingFileHoldsData, m::kLeftFromEarlierRun, reports::kWorking),
    reports::goesOn(R::kBackupExists, m::kBackupExists, reports::kBackup),
    reports::goesOn(R::kCannotBackUp, m::kUnableToBackUp, reports::kBackup),
    reports::goesOn(R::kRejected, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kReadFailed, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kWriteFailed, m::kUnableToRewriteLabels, reports::kInput),
    reports::goesOn(R::kInputChanged, m::kLabelsChanged, reports::kInput),
    reports::goesOn(R::kInterrupted, m::kInterrupted, reports::kInput),
    reports::goesOn(R::kReplaceFailed, m::kUnableToReplaceLabels, reports::kInput,
                    reports::kWorking),
    reports::goesOn(R::kReplaceDamaged, m::kLabelsReplaceDamaged, reports::kInput,
                    reports::kWorking),
    reports::goesOn(R::kRemoveFailed, m::kUnableToDelete, reports::kWorking),
};

// The row of `result` in `table`; every result has one.
template <size_t N>
constexpr const Report& reportOf(const Report (&table)[N], JobResult result) {
  for (const Report& report : table) {
    if (report.result == result) return report;
  }
  return table[0];
}

template <size_t N>
constexpr bool coversEveryResult(const Report (&table)[N]) {
  for (int result = 0; result <= static_cast<int>(JobResult::kLastResult); ++result) {
    if (reportOf(table, static_cast<JobResult>(result)).result != static_cast<JobResult>(result)) {
      return false;
    }
  }
  return N == static_cast<size_t>(JobResult::kLastResult) + 1;
}
static_assert(coversEveryResult(kScenarioReports), "one row per result of the scenario phase");
static_assert(coversEveryResult(kLabelReports), "one row per result of the label phase");

}  // namespace brennick

#endif  // BRENNICK_DRIVER_REPORTS_H_
