/*
 * Predicts what a run would report for one scenario and for the label list in the current folder,
 * by opening and judging their files and printing at most one line for each. The scenario passes a
 * chain of tests: its name, its working file, its layout and, for a source, whether it can be
 * opened for writing. The first obstacle ends the chain with its message and status 1. The list is
 * looked at afterwards, whenever the scenario could be opened, and never alters the status.
 * Refusals take their text from the report tables.
 */
#include "driver/check.h"

#include <cstring>
#include <memory>
#include <optional>

#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/scenario_phase.h"
#include "io/name_lookup.h"
#include "io/working_file.h"
#include "labels/label_format.h"
#include "labels/label_phase.h"
#include "platform/ascii_case.h"
#include "scenario/scenario_check.h"

namespace brennick {
namespace {

constexpr char kErrorPrefix[] = "Error! ";

// `file` is null exactly when opening failed or the file was not proven regular; `error` then says
// why and `facts` must not be used.
struct Regular {
  std::string name;  // as found
  std::unique_ptr<ReadableFile> file;
  FileFacts facts;
  OpenError error = OpenError::kNone;
};

// Opens a file as a run would, proven regular before anything reads it.
Regular openRegular(const std::string& name, Disk& disk) {
  FoundInput found = openInputInAnyCase(name, disk);
  Regular opened;
  opened.name = found.name;
  opened.error = found.opened.error;
  if (found.opened.file == nullptr) return opened;
  // The facts come from the open handle, so they describe the very file that is read later,
  // whatever happens to its name.
  const std::optional<FileFacts> facts = found.opened.file->facts();
  if (!facts || !facts->regular) {
    opened.error = OpenError::kNotRegular;
    return opened;
  }
  // The handle is passed on only now, so callers need to test nothing but `file`.
  opened.file = std::move(found.opened.file);
  opened.facts = *facts;
  return opened;
}

// What has a working file's name, as a run's claim judges it: nothing to
// judge, a refusal, or a file that holds data, to be read through a handle
// of its own.
struct WorkingName {
  std::optional<JobResult> refusal;
  std::unique_ptr<ReadableFile> leftover;
};

WorkingName lookAtWorkingFile(const std::string& name, const FileIdentity& input, Disk& disk) {
  const NameState state = disk.lookUp(name);
  if (state.kind == NameState::Kind::kMissing) return {};
  // A name whose state cannot be told is refused, not treated as free.
  if (state.kind == NameState::Kind::kUnknown) return {JobResult::kCannotClaim, nullptr};
  Opened<ReadableFile> opened = disk.openInput(name);
  const std::optional<FileFacts> facts =
      opened.file != nullptr ? opened.file->facts() : std::nullopt;
  // This must come before the test for links: an input that also bears the working file's name has
  // two links and would otherwise be reported as kCannotClaim.
  if (facts && facts->identity == input) return {JobResult::kInputIsWorkingFile, nullptr};
  // A link, or something else than one plain file of the user's own.
  if (!facts || facts->identity != state.identity || !facts->regular || facts->links != 1) {
    return {JobResult::kCannotClaim, nullptr};
  }
  if (!facts->ownedByUser) return {JobResult::kWorkingFileNotOwned, nullptr};
  // An empty file holds nothing to judge, so it counts like a missing one.
  if (facts->size == 0) return {};
  return {std::nullopt, std::move(opened.file)};
}

// Whether a run could write the scenario, as its checks after the
// recognition find; the refusal it would print when not.
std::optional<JobResult> writable(const Regular& scenario, Disk& disk) {
  // Tested before the file is opened for writing, so a scenario with several names gets this
  // refusal even if it is read-only too.
  if (scenario.facts.links > 1) return JobResult::kHasOtherNames;
  // Opening for writing writes nothing and changes no time.
  Opened<WritableFile> target = disk.openForReplacing(scenario.name);
  // Being able to open it is the whole proof; the handle is closed at once, unused.
  if (target.file != nullptr) {
    target.file->close();
    return std::nullopt;
  }
  if (target.error == OpenError::kInUse) return JobResult::kInputInUse;
  return target.error == OpenError::kReadOnly ? JobResult::kReadOnly : JobResult::kReplaceFailed;
}

// The files a refusal names.
struct RefusalNames {
  std::string input;
  std::string workingFile;
  std::string owner;
};

// The refusal a run would print, in the line of the input.
void sayRefusal(const Say& say, const Report& row, const RefusalNames& names) {
  std::string message = row.message;
  // The file's name takes the place of the prefix: "Error! X" becomes "name: X".
  if (message.rfind(kErrorPrefix, 0) == 0) message.erase(0, std::strlen(kErrorPrefix));
  // The first entry fills the "%s: " put before the message; the row's own slots follow in their
  // order. A row naming kInput and kWorkingFile thus gives input, input, working file.
  std::vector<std::string> filled{names.input};
  for (const Named named : row.named) {
    switch (named) {
      case Named::kInput:
        filled.push_back(names.input);
        break;
      case Named::kWorkingFile:
        filled.push_back(names.workingFile);
        break;
      case Named::kOwner:
        filled.push_back(names.owner);
        break;
      case Named::kNothing:
      case Named::kBackup:
      case Named::kVariants:
        break;
    }
  }
  say(("%s: " + message).c_str(), filled);
}

// What the decision of a run on `input` makes of its working file.
void tellLeftover(const Say& say, const std::string& name, Worker& worker, ReadableFile& input,
                  ReadableFile& working, const char* workingName,
                  const Report (&table)[kResultCount], Disk& disk, bool othersMayOwn,
                  const FileIdentity& identity) {
  // The original as a run finds it: by the backup's exact name.
  Opened<ReadableFile> kept = disk.openInput(disk.storedName(name) + kBackupExtension);
  const std::optional<FileFacts> keptFacts =
      kept.file != nullptr ? kept.file->facts() : std::nullopt;
  // A backup that is missing, cannot be opened or is not regular leaves the judgement without an
  // original.
  ReadableFile* original = keptFacts && keptFacts->regular ? kept.file.get() : nullptr;
  const Leftover found = judgeLeftover(worker, input, working, original, [&] {
    // The folder's other files are gathered only if the judgement asks for them. Where no other
    // file can own the working file, as with the label list, the answer is an empty list, not a
    // missing one.
    return othersMayOwn ? otherFilesOf(disk, workingName, name, identity)
                        : std::optional<std::vector<OtherFile>>(std::vector<OtherFile>{});
  });
  switch (found.kind) {
    // The three stages of a cut-off run share one line, since --check tells only that the run was
    // cut off.
    case LeftoverKind::kBeforeReplace:
    case LeftoverKind::kReplaced:
    case LeftoverKind::kTornReplace:
      say(messages::kCheckCutOff, {name});
      return;
    case LeftoverKind::kReadFailed:
      sayRefusal(say, reportOf(table, JobResult::kReadFailed), {name, workingName, ""});
      return;
    // Only this kind goes on to the refusal below, which may name the owner that was found.
    case LeftoverKind::kUnproven:
      break;
  }
  sayRefusal(say, reportOf(table, unprovenResult(found)), {name, workingName, found.belongsTo});
}

void checkList(const Regular& scenario, Disk& disk, CheckedLists* lists, const Say& say) {
  Regular list = openRegular(label_format::kLabelListName, disk);
  // Without a usable list nothing is said. The scenario may itself be the list, recognised by its
  // name or, under another name, by its identity; it is not told of twice.
  if (list.file == nullptr || disk.mayNameOneFile(list.name, scenario.name) ||
      list.facts.identity == scenario.facts.identity) {
    return;
  }
  // Compared by identity, so further scenarios beside the same list don't repeat its line.
  for (const FileIdentity& shown : *lists) {
    if (shown == list.facts.identity) return;
  }
  // Recorded before the list is judged, so that a refusal also counts as told.
  lists->push_back(list.facts.identity);
  std::unique_ptr<Worker> worker = makeLabelWorker();
  const WorkingName working =
      lookAtWorkingFile(label_format::kWorkingLabelFileName, list.facts.identity, disk);
  if (working.refusal) {
    sayRefusal(say, reportOf(kLabelReports, *working.refusal),
               {list.name, label_format::kWorkingLabelFileName, ""});
    return;
  }
  if (working.leftover != nullptr) {
    // `false` says that no other file can own this working file: the list has one fixed name.
    tellLeftover(say, list.name, *worker, *list.file, *working.leftover,
                 label_format::kWorkingLabelFileName, kLabelReports, disk, false,
                 list.facts.identity);
    return;
  }
  switch (worker->needsWork(*list.file)) {
    case Need::kNeeded:
      say(messages::kCheckListRewritten, {list.name});
      break;
    case Need::kNotNeeded:
      say(messages::kCheckListConverted, {list.name});
      break;
    case Need::kReadFailed:
      sayRefusal(say, reportOf(kLabelReports, JobResult::kReadFailed),
                 {list.name, label_format::kWorkingLabelFileName, ""});
      break;
  }
}

int checkOpened(const Regular& scenario, Disk& disk, const Say& say) {
  const std::string& name = scenario.name;
  // Judged by name before the working file is looked at, because the scenario would otherwise be
  // taken for its own leftover.
  if (disk.mayNameOneFile(name, kScenarioWorkingFile)) {
    sayRefusal(say, reportOf(kScenarioReports, JobResult::kInputIsWorkingFile),
               {name, kScenarioWorkingFile, ""});
    return 1;
  }
  std::unique_ptr<Worker> worker = makeScenarioWorker();
  const WorkingName working =
      lookAtWorkingFile(kScenarioWorkingFile, scenario.facts.identity, disk);
  if (working.refusal) {
    sayRefusal(say, reportOf(kScenarioReports, *working.refusal), {name, kScenarioWorkingFile, ""});
    return 1;
  }
  // Data in the working file ends the check before the layout is read, with status 1 even where
  // the line only tells of a cut-off run.
  if (working.leftover != nullptr) {
    tellLeftover(say, name, *worker, *scenario.file, *working.leftover, kScenarioWorkingFile,
                 kScenarioReports, disk, true, scenario.facts.identity);
    return 1;
  }
  ScenarioLayout layout;
  switch (readLayout(*scenario.file, &layout)) {
    case LayoutRead::kFailed:
      sayRefusal(say, reportOf(kScenarioReports, JobResult::kReadFailed),
                 {name, kScenarioWorkingFile, ""});
      return 1;
    case LayoutRead::kTooShort:
      say(messages::kCheckNotAScenario, {name});
      return 1;
    case LayoutRead::kRead:
      break;
  }
  // Writing is tried for a source only, so a read-only scenario that is converted already is still
  // reported as converted.
  if (layout.isSource()) {
    const std::optional<JobResult> refusal = writable(scenario, disk);
    if (refusal) {
      sayRefusal(say, reportOf(kScenarioReports, *refusal), {name, kScenarioWorkingFile, ""});
      return 1;
    }
    say(messages::kCheckReady, {name});
    return 0;
  }
  // A converted scenario gives 1 as well: the status means "ready to convert", not "in order".
  say(layout.isTarget() ? messages::kCheckConverted : messages::kCheckNotAScenario, {name});
  return 1;
}

}  // namespace

int checkScenario(const std::string& fileName, Disk& disk, CheckedLists* lists, const Say& say) {
  // Judged by the name alone before anything is opened, so a backup's name is refused even if no
  // such file exists.
  if (endsWithIgnoringCase(fileName, kBackupExtension)) {
    sayRefusal(say, reportOf(kScenarioReports, JobResult::kInputIsBackup),
               {fileName, kScenarioWorkingFile, ""});
    return 1;
  }
  const Regular scenario = openRegular(fileName, disk);
  if (scenario.file == nullptr) {
    switch (scenario.error) {
      case OpenError::kIsDevice:
        sayRefusal(say, reportOf(kScenarioReports, JobResult::kInputIsDevice),
                   {fileName, kScenarioWorkingFile, ""});
        break;
      case OpenError::kInUse:
        sayRefusal(say, reportOf(kScenarioReports, JobResult::kInputInUse),
                   {fileName, kScenarioWorkingFile, ""});
        break;
      // The other errors end here, among them kNotRegular, so a folder is reported as not found.
      default:
        say(messages::kCheckNotFound, {fileName});
        break;
    }
    return 1;
  }
  // The status is settled before the list is checked, which also puts the scenario's line first. A
  // refused scenario still has its list told of.
  const int status = checkOpened(scenario, disk, say);
  checkList(scenario, disk, lists, say);
  return status;
}

}  // namespace brennick
