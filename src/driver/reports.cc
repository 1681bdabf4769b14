#include "driver/reports.h"

#include "driver/messages.h"

namespace brennick {
namespace {

namespace m = messages;
using R = JobResult;

constexpr Named kNone = Named::kNothing;
constexpr Named kInput = Named::kInput;
constexpr Named kWorking = Named::kWorkingFile;
constexpr Named kBackup = Named::kBackup;
constexpr Named kOwner = Named::kOwner;

// A failure that ends the run, one after which it goes on, and a result
// that fails nothing.
constexpr Report ends(R result, const char* message, Named a, Named b = kNone, Named c = kNone) {
  return {message, result, {a, b, c}, kExitFailure, false};
}
constexpr Report goesOn(R result, const char* message, Named a, Named b = kNone, Named c = kNone) {
  return {message, result, {a, b, c}, kExitFailure, true};
}
constexpr Report done(R result, const char* message = nullptr, Named a = kNone) {
  return {message, result, {a, kNone, kNone}, kExitSuccess, true};
}

template <size_t N>
constexpr bool inResultOrder(const Report (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (table[i].result != static_cast<R>(i)) return false;
  }
  return N == kResultCount;
}

}  // namespace

constexpr Report kScenarioReports[kResultCount] = {
    done(R::kDone),
    done(R::kNotNeeded),
    done(R::kNothingToFinish),
    ends(R::kInputMissing, m::kUnableToFind, kInput),
    ends(R::kInputAmbiguous, m::kUnableToFind, kInput),
    ends(R::kInputUnusable, m::kUnableToFind, kInput),
    ends(R::kInputIsDevice, m::kIsDevice, kInput),
    ends(R::kInputInUse, m::kInUse, kInput),
    ends(R::kInputIsBackup, m::kIsBackup, kInput),
    ends(R::kInputIsOtherFile, m::kUnableToFind, kInput),
    ends(R::kInputIsWorkingFile, m::kIsWorkingFile, kInput, kWorking),
    ends(R::kCannotClaim, m::kUnableToCreate, kWorking),
    ends(R::kWorkingFileNotOwned, m::kNotOwned, kWorking),
    ends(R::kLeftoverOfOtherFile, m::kLeftOfOtherFile, kWorking, kOwner, kOwner),
    ends(R::kLeftoverComplete, m::kLeftComplete, kWorking, kWorking),
    ends(R::kLeftoverUnseen, m::kLeftUnseen, kWorking, kWorking),
    ends(R::kLeftoverIncomplete, m::kLeftIncomplete, kWorking, kWorking),
    ends(R::kRejected, m::kNotAScenario, kInput),
    ends(R::kAlreadyConverted, m::kAlreadyVersion40, kInput, kInput),
    ends(R::kReadOnly, m::kReadOnly, kInput),
    ends(R::kHasOtherNames, m::kHasOtherNames, kInput),
    ends(R::kBackupExists, m::kBackupExists, kBackup),
    ends(R::kCannotBackUp, m::kUnableToBackUp, kBackup),
    ends(R::kReadFailed, m::kUnableToRead, kInput),
    ends(R::kWriteFailed, m::kUnableToWrite, kWorking),
    ends(R::kInputChanged, m::kChanged, kInput),
    ends(R::kWorkingFileTaken, m::kWorkingFileTaken, kWorking, kInput),
    ends(R::kInterrupted, m::kInterrupted, kInput),
    ends(R::kReplaceFailed, m::kUnableToReplace, kInput),
    ends(R::kReplaceDamaged, m::kReplaceDamaged, kInput, kWorking),
    // The scenario is converted; a working file left beside it still fails
    // the run, so that scripts see it.
    goesOn(R::kRemoveFailed, m::kUnableToDelete, kWorking),
};

// The scenario was converted whatever the label phase does; a list left as
// it was still fails the run, so that scripts see it.
constexpr Report kLabelReports[kResultCount] = {
    done(R::kDone),
    done(R::kNotNeeded, m::kListLeftAlone, kInput),
    done(R::kNothingToFinish),
    done(R::kInputMissing),  // no list beside the scenario
    goesOn(R::kInputAmbiguous, m::kAmbiguousLabels, Named::kVariants),
    goesOn(R::kInputUnusable, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsDevice, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputInUse, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsBackup, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsOtherFile, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsWorkingFile, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kCannotClaim, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kWorkingFileNotOwned, m::kLabelsNotOwned, kWorking),
    goesOn(R::kLeftoverOfOtherFile, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kLeftoverComplete, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kLeftoverUnseen, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kLeftoverIncomplete, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kRejected, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kAlreadyConverted, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kReadOnly, m::kLabelsReadOnly, kInput),
    goesOn(R::kHasOtherNames, m::kLabelsHaveOtherNames, kInput),
    goesOn(R::kBackupExists, m::kBackupExists, kBackup),
    goesOn(R::kCannotBackUp, m::kUnableToBackUp, kBackup),
    goesOn(R::kReadFailed, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kWriteFailed, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputChanged, m::kLabelsChanged, kInput),
    goesOn(R::kWorkingFileTaken, m::kWorkingFileTaken, kWorking, kInput),
    goesOn(R::kInterrupted, m::kInterrupted, kInput),
    goesOn(R::kReplaceFailed, m::kUnableToReplace, kInput),
    goesOn(R::kReplaceDamaged, m::kLabelsReplaceDamaged, kInput, kWorking),
    goesOn(R::kRemoveFailed, m::kUnableToDelete, kWorking),
};

static_assert(inResultOrder(kScenarioReports),
              "one row per result of the scenario phase, in order");
static_assert(inResultOrder(kLabelReports), "one row per result of the label phase, in order");

}  // namespace brennick
