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

struct Regular {
  std::string name;  // as found
  std::unique_ptr<ReadableFile> file;
  FileFacts facts;
  OpenError error = OpenError::kNone;
  bool ambiguous = false;
};

// Opens a file as a run would, proven regular before anything reads it.
Regular openRegular(const std::string& name, Disk& disk) {
  FoundInput found = openInputInAnyCase(name, disk);
  Regular opened;
  opened.name = found.name;
  opened.ambiguous = !found.ambiguous.empty();
  opened.error = found.opened.error;
  if (found.opened.file == nullptr) return opened;
  const std::optional<FileFacts> facts = found.opened.file->facts();
  if (!facts || !facts->regular) {
    opened.error = OpenError::kNotRegular;
    return opened;
  }
  opened.file = std::move(found.opened.file);
  opened.facts = *facts;
  return opened;
}

// A working file that holds data, read through a handle of its own; none
// where there is none.
std::unique_ptr<ReadableFile> leftover(const std::string& name, Disk& disk) {
  Regular working = openRegular(name, disk);
  if (working.file == nullptr || working.name != name || working.facts.size == 0) return nullptr;
  return std::move(working.file);
}

// The refusal a run would print, in the line of `name`.
void sayRefusal(const Say& say, const std::string& name, const Report& row,
                std::vector<std::string> names) {
  std::string message = row.message;
  if (message.rfind(kErrorPrefix, 0) == 0) message.erase(0, std::strlen(kErrorPrefix));
  names.insert(names.begin(), name);
  say(("%s: " + message).c_str(), names);
}

// What the decision of a run on `input` makes of its working file: true
// when the run would finish what the earlier one began.
bool tellLeftover(const Say& say, const std::string& name, Worker& worker, ReadableFile& input,
                  ReadableFile& working, const char* workingName,
                  const Report (&table)[kResultCount], Disk& disk, bool othersMayOwn,
                  const FileIdentity& identity) {
  Regular original = openRegular(disk.storedName(name) + kBackupExtension, disk);
  const Leftover found = judgeLeftover(worker, input, working, original.file.get(), [&] {
    return othersMayOwn ? otherFilesOf(disk, workingName, name, identity)
                        : std::vector<OtherFile>{};
  });
  switch (found.kind) {
    case LeftoverKind::kBeforeReplace:
    case LeftoverKind::kReplaced:
    case LeftoverKind::kTornReplace:
      say(messages::kCheckCutOff, {name});
      return true;
    case LeftoverKind::kReadFailed:
      sayRefusal(say, name, reportOf(table, JobResult::kReadFailed), {name});
      return false;
    case LeftoverKind::kUnproven:
      break;
  }
  const JobResult result = !found.belongsTo.empty() ? JobResult::kLeftoverOfOtherFile
                           : found.complete         ? JobResult::kLeftoverComplete
                                                    : JobResult::kLeftoverIncomplete;
  const Report& row = reportOf(table, result);
  std::vector<std::string> names;
  for (const Named named : row.named) {
    if (named == Named::kWorkingFile) names.emplace_back(workingName);
    if (named == Named::kOwner) names.push_back(found.belongsTo);
    if (named == Named::kInput) names.push_back(name);
  }
  sayRefusal(say, name, row, names);
  return false;
}

void checkList(const Regular& scenario, Disk& disk, CheckedLists* lists, const Say& say) {
  Regular list = openRegular(label_format::kLabelListName, disk);
  if (list.file == nullptr || disk.mayNameOneFile(list.name, scenario.name) ||
      list.facts.identity == scenario.facts.identity) {
    return;
  }
  for (const FileIdentity& shown : *lists) {
    if (shown == list.facts.identity) return;
  }
  lists->push_back(list.facts.identity);
  std::unique_ptr<Worker> worker = makeLabelWorker();
  std::unique_ptr<ReadableFile> working = leftover(label_format::kWorkingLabelFileName, disk);
  if (working != nullptr) {
    tellLeftover(say, list.name, *worker, *list.file, *working, label_format::kWorkingLabelFileName,
                 kLabelReports, disk, false, list.facts.identity);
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
      sayRefusal(say, list.name, reportOf(kLabelReports, JobResult::kReadFailed), {list.name});
      break;
  }
}

int checkOpened(const Regular& scenario, Disk& disk, const Say& say) {
  const std::string& name = scenario.name;
  if (disk.mayNameOneFile(name, kScenarioWorkingFile)) {
    sayRefusal(say, name, reportOf(kScenarioReports, JobResult::kInputIsWorkingFile),
               {name, kScenarioWorkingFile});
    return 1;
  }
  std::unique_ptr<Worker> worker = makeScenarioWorker();
  std::unique_ptr<ReadableFile> working = leftover(kScenarioWorkingFile, disk);
  if (working != nullptr) {
    tellLeftover(say, name, *worker, *scenario.file, *working, kScenarioWorkingFile,
                 kScenarioReports, disk, true, scenario.facts.identity);
    return 1;
  }
  ScenarioLayout layout;
  switch (readLayout(*scenario.file, &layout)) {
    case LayoutRead::kFailed:
      sayRefusal(say, name, reportOf(kScenarioReports, JobResult::kReadFailed), {name});
      return 1;
    case LayoutRead::kTooShort:
      say(messages::kCheckNotAScenario, {name});
      return 1;
    case LayoutRead::kRead:
      break;
  }
  if (layout.isSource()) {
    say(messages::kCheckReady, {name});
    return 0;
  }
  say(layout.isTarget() ? messages::kCheckConverted : messages::kCheckNotAScenario, {name});
  return 1;
}

}  // namespace

int checkScenario(const std::string& fileName, Disk& disk, CheckedLists* lists, const Say& say) {
  if (endsWithIgnoringCase(fileName, kBackupExtension)) {
    sayRefusal(say, fileName, reportOf(kScenarioReports, JobResult::kInputIsBackup), {fileName});
    return 1;
  }
  const Regular scenario = openRegular(fileName, disk);
  if (scenario.file == nullptr) {
    switch (scenario.error) {
      case OpenError::kIsDevice:
        sayRefusal(say, fileName, reportOf(kScenarioReports, JobResult::kInputIsDevice),
                   {fileName});
        break;
      case OpenError::kInUse:
        sayRefusal(say, fileName, reportOf(kScenarioReports, JobResult::kInputInUse), {fileName});
        break;
      default:
        say(messages::kCheckNotFound, {fileName});
        break;
    }
    return 1;
  }
  const int status = checkOpened(scenario, disk, say);
  checkList(scenario, disk, lists, say);
  return status;
}

}  // namespace brennick
