/*
 * Maps each job result to what the run reports for it: a message, the names for its slots, an exit
 * status and whether the run goes on. The scenario phase and the label phase have a table each,
 * because the same result can weigh differently: most scenario failures end the run, while label
 * failures let it go on with a failing status. Rows stand at the index equal to their result's
 * value, so a result can serve directly as an index. Small builders fix the status and the flag,
 * and assertions at the end stop the build when a table falls out of order.
 */
#include "driver/reports.h"

#include "driver/messages.h"

namespace brennick {
namespace {

namespace m = messages;
using R = JobResult;

// kNone pads the name positions a message does not use. Real names come first, in the order of the
// message's slots, because format fills slots by position.
constexpr Named kNone = Named::kNothing;
constexpr Named kInput = Named::kInput;
constexpr Named kWorking = Named::kWorkingFile;
constexpr Named kBackup = Named::kBackup;
constexpr Named kOwner = Named::kOwner;
constexpr Named kKept = Named::kKept;

// A failure that ends the run, one after which it goes on, and a result
// that fails nothing.
constexpr Report ends(R result, const char* message, Named a, Named b = kNone, Named c = kNone,
                      Named d = kNone, Named e = kNone) {
  // Five names are the most a message here needs: kLeftComplete has five slots, all for the
  // working file. A name that appears twice in a message must be passed twice, since format uses
  // up one name per slot and leaves a slot without a name empty.
  return {message, result, {a, b, c, d, e}, kExitFailure, false};
}
constexpr Report goesOn(R result, const char* message, Named a, Named b = kNone, Named c = kNone) {
  // The failing status is kept although the flag lets the run continue; the two are independent,
  // so later success must not be read from the flag. Messages used with this builder have at most
  // three slots.
  return {message, result, {a, b, c, kNone, kNone}, kExitFailure, true};
}
constexpr Report done(R result, const char* message = nullptr, Named a = kNone) {
  // Without a message the pointer stays null. Code that prints a report must test for that first,
  // because format builds a std::string from the pointer and null is not valid there.
  return {message, result, {a, kNone, kNone, kNone, kNone}, kExitSuccess, true};
}

// Evaluated at compile time by the assertions below; N is deduced from the array passed in.
template <size_t N>
constexpr bool inResultOrder(const Report (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    // A forgotten row moves every later one up. Without the kReady row, index 4 would hold
    // kWouldFinish, whose value is 5, and the comparison fails there.
    if (table[i].result != static_cast<R>(i)) return false;
  }
  // The loop alone would accept a table that is correct but too short, so the length has to match
  // as well.
  return N == kResultCount;
}

}  // namespace

// Names must follow the slots of the message, not the order of Named. For kInputGone, with input
// "a" and working file "b", the names are a, b, a: "a is missing; b, left from an earlier run, ...
// the conversion of a". Five different results share kUnableToFind, so the printed text alone does
// not tell them apart. kAlreadyConverted fails the run here, whereas kNotNeeded passes silently.
constexpr Report kScenarioReports[kResultCount] = {
    done(R::kDone),
    done(R::kNotNeeded),
    done(R::kNothingToFind),
    done(R::kNothingToFinish),
    done(R::kReady),
    done(R::kWouldFinish),
    done(R::kDoneByOtherRun, m::kDoneByOtherRun, kInput),
    ends(R::kInputMissing, m::kUnableToFind, kInput),
    ends(R::kInputAmbiguous, m::kUnableToFind, kInput),
    ends(R::kInputUnusable, m::kUnableToFind, kInput),
    ends(R::kInputIsFolder, m::kUnableToFind, kInput),
    ends(R::kInputIsDevice, m::kIsDevice, kInput),
    ends(R::kInputInUse, m::kInUse, kInput),
    ends(R::kInputIsBackup, m::kIsBackup, kInput),
    ends(R::kInputIsOtherFile, m::kUnableToFind, kInput),
    ends(R::kInputIsWorkingFile, m::kIsWorkingFile, kInput, kWorking),
    ends(R::kInputGone, m::kGoneComplete, kInput, kWorking, kInput),
    ends(R::kInputGoneIncomplete, m::kGoneIncomplete, kInput, kWorking),
    ends(R::kCannotClaim, m::kUnableToCreate, kWorking),
    ends(R::kCannotRemoveLeftover, m::kUnableToDelete, Named::kUndeleted),
    ends(R::kWorkingFileNotOwned, m::kNotOwned, kWorking),
    ends(R::kWorkingFileBusy, m::kStillWritten, kWorking, kInput),
    ends(R::kLeftoverOfOtherFile, m::kLeftOfOtherFile, kWorking, kOwner, kOwner),
    ends(R::kLeftoverComplete, m::kLeftComplete, kWorking, kWorking, kWorking, kWorking, kWorking),
    ends(R::kLeftoverUnseen, m::kLeftUnseen, kWorking, kWorking),
    ends(R::kLeftoverIncomplete, m::kLeftIncomplete, kWorking, kWorking),
    ends(R::kKeptOriginalLeft, m::kKeptLeft, kKept, kInput),
    ends(R::kRejected, m::kNotAScenario, kInput),
    ends(R::kAlreadyConverted, m::kAlreadyVersion40, kInput, kInput),
    ends(R::kReadOnly, m::kReadOnly, kInput),
    ends(R::kOwnerRefused, m::kNotOwned, kInput),
    ends(R::kAccessRefused, m::kAccessNotKept, kInput),
    ends(R::kBackupExists, m::kBackupExists, kBackup),
    ends(R::kCannotBackUp, m::kUnableToBackUp, kBackup),
    ends(R::kReadFailed, m::kUnableToRead, kInput),
    ends(R::kWriteFailed, m::kUnableToWrite, kWorking),
    ends(R::kInputChanged, m::kChanged, kInput),
    ends(R::kWorkingFileTaken, m::kWorkingFileTaken, kWorking, kInput),
    ends(R::kInterrupted, m::kInterrupted, kInput),
    ends(R::kReplaceFailed, m::kUnableToReplace, kInput),
    ends(R::kReplacedWrong, m::kReplacedWrong, kInput, kKept),
    // Most likely converted: the list goes on, and the run fails.
    goesOn(R::kReadBackFailed, m::kUnableToReadBack, kInput, kKept),
    ends(R::kInputLost, m::kInputLost, kInput, kKept, kWorking),
    // The scenario is converted; a file left beside it still fails the run,
    // so that scripts see it.
    goesOn(R::kRemoveFailed, m::kUnableToDelete, Named::kUndeleted),
};

// The scenario was converted whatever the label phase does; a list left as
// it was still fails the run, so that scripts see it.
constexpr Report kLabelReports[kResultCount] = {
    done(R::kDone),
    done(R::kNotNeeded, m::kListLeftAlone, kInput),
    done(R::kNothingToFind, m::kListNoHeapLine, kInput),
    done(R::kNothingToFinish),
    done(R::kReady),
    done(R::kWouldFinish),
    done(R::kDoneByOtherRun, m::kListDoneByOtherRun, kInput),
    done(R::kInputMissing),  // no list beside the scenario
    goesOn(R::kInputAmbiguous, m::kAmbiguousLabels, Named::kVariants),
    goesOn(R::kInputUnusable, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsFolder, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsDevice, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputInUse, m::kLabelsInUse, kInput),
    goesOn(R::kInputIsBackup, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsOtherFile, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputIsWorkingFile, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputGone, m::kLabelsGone, kInput, kWorking),
    goesOn(R::kInputGoneIncomplete, m::kLabelsGone, kInput, kWorking),
    goesOn(R::kCannotClaim, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kCannotRemoveLeftover, m::kUnableToDelete, Named::kUndeleted),
    goesOn(R::kWorkingFileNotOwned, m::kLabelsNotOwned, kWorking),
    goesOn(R::kWorkingFileBusy, m::kStillWritten, kWorking, kInput),
    goesOn(R::kLeftoverOfOtherFile, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kLeftoverComplete, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kLeftoverUnseen, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kLeftoverIncomplete, m::kLabelsLeft, kWorking, kWorking, kInput),
    goesOn(R::kKeptOriginalLeft, m::kLabelsKeptLeft, kKept, kInput),
    goesOn(R::kRejected, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kAlreadyConverted, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kReadOnly, m::kLabelsReadOnly, kInput),
    goesOn(R::kOwnerRefused, m::kLabelsNotOwned, kInput),
    goesOn(R::kAccessRefused, m::kLabelsAccessNotKept, kInput),
    goesOn(R::kBackupExists, m::kBackupExists, kBackup),
    goesOn(R::kCannotBackUp, m::kUnableToBackUp, kBackup),
    goesOn(R::kReadFailed, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kWriteFailed, m::kUnableToRewriteLabels, kInput),
    goesOn(R::kInputChanged, m::kLabelsChanged, kInput),
    goesOn(R::kWorkingFileTaken, m::kWorkingFileTaken, kWorking, kInput),
    goesOn(R::kInterrupted, m::kInterrupted, kInput),
    goesOn(R::kReplaceFailed, m::kUnableToReplace, kInput),
    goesOn(R::kReplacedWrong, m::kLabelsReplacedWrong, kInput, kKept),
    goesOn(R::kReadBackFailed, m::kUnableToReadBack, kInput, kKept),
    goesOn(R::kInputLost, m::kLabelsLost, kInput, kKept, kWorking),
    goesOn(R::kRemoveFailed, m::kUnableToDelete, Named::kUndeleted),
};

// A new result needs a row in both tables at the position of its value. Swapping two rows also
// stops the build, where it would otherwise give one result the message and status of another.
static_assert(inResultOrder(kScenarioReports),
              "one row per result of the scenario phase, in order");
// The label table needs its own check, as its rows are written separately. The check covers order
// and length only: whether a message suits its result, and whether its names match its slots, must
// be verified by hand.
static_assert(inResultOrder(kLabelReports), "one row per result of the label phase, in order");

}  // namespace brennick
