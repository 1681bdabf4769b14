#include "driver/driver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/arguments.h"
#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/scenario_list.h"
#include "driver/scenario_phase.h"
#include "driver/split_path.h"
#include "io/folder_names.h"
#include "io/transaction.h"
#include "io/working_file.h"
#include "labels/label_format.h"
#include "labels/label_phase.h"

namespace brennick {
namespace {

// A working file left by an earlier run that the run could not prove.
bool isLeftover(JobResult result) {
  return result == JobResult::kLeftoverOfOtherFile || result == JobResult::kLeftoverComplete ||
         result == JobResult::kLeftoverUnseen || result == JobResult::kLeftoverIncomplete ||
         result == JobResult::kReadFailed;
}

// Whether a job finished what an earlier run began: told only once the
// input holds the new contents.
bool finishedEarlier(const JobReport& report) {
  return report.finishedEarlierRun &&
         (report.result == JobResult::kDone || report.result == JobResult::kRemoveFailed);
}

// A path as one argument of a command line that a user can copy: in
// double quotes where a shell would split it or read into it.
std::string asArgument(const std::string& path) {
  const bool plain = path.find_first_of(" \t\"'&|;<>()$`*?[]#~!%^") == std::string::npos;
  return plain ? path : "\"" + path + "\"";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The folder part of a path as given, without its trailing separator; "."
// for none.
std::string folderAsGiven(const std::string& path) {
  std::string directory = locateScenario(path).directory;
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }
  return directory.empty() ? "." : directory;
}

std::string nameOf(Named named, const JobReport& report, const std::string& workingFile) {
  switch (named) {
    case Named::kNothing:
      return "";
    case Named::kInput:
      return report.inputName;
    case Named::kWorkingFile:
      return workingFile;
    case Named::kBackup:
      return report.backupName;
    case Named::kVariants:
      return joined(report.variants);
    case Named::kOwner:
      return report.leftoverOwner;
    case Named::kKept:
      return report.keptName;
    case Named::kUndeleted:
      return report.undeleted;
  }
  return "";
}

// What came of one scenario, for the summary of --each.
struct Outcome {
  enum class Kind { kConverted, kAlreadyDone, kFailed } kind = Kind::kFailed;
  int exitStatus = kExitFailure;
  // The list beside it was due and was not rewritten.
  bool listFailed = false;
  std::string listName;
};

class Run {
 public:
  explicit Run(const System& system) : system_(system), listings_(system.disk) {}

  FolderListings& listings() { return listings_; }

  // Prints `message` with its slots filled by `names`, each shown so that
  // a terminal cannot be driven by it.
  void say(const char* message, const std::vector<std::string>& names = {}) {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names) {
      shown.push_back(system_.console.isTerminal() ? messages::escapeControls(name) : name);
    }
    system_.console.print(messages::format(message, shown));
  }

  // The system's reason under a line that follows a failed call.
  void sayReason(const std::string& reason) {
    if (!reason.empty()) say(messages::kReason, {reason});
  }

  // Prints what the row of `job`'s result says; the row.
  const Report& report(const Report (&table)[kResultCount], const JobReport& job,
                       const char* workingFile) {
    const Report& row = reportOf(table, job.result);
    if (row.message != nullptr) {
      std::vector<std::string> names;
      for (const Named named : row.named) names.push_back(nameOf(named, job, workingFile));
      say(row.message, names);
      if (std::string(row.message).rfind("Error! Unable to", 0) == 0) sayReason(job.reason);
      if (job.workingNotPlain) sayReason(messages::format(messages::kNotMadeHere, {workingFile}));
    }
    if (job.workingFileLeft) say(messages::kUnableToDelete, {workingFile});
    return row;
  }

  // Moves to the folder of `argument`, relative to where the process
  // started; prints the scenario's line. The scenario's name, or nothing
  // when its folder cannot be entered.
  std::optional<std::string> enter(const std::string& argument, bool announce = true) {
    const ScenarioLocation scenario = locateScenario(argument);
    // A run whose argument names no folder makes no change at all, and
    // one in the folder the scenario before entered stays there: the
    // folder its names were listed in, whose lock it holds.
    const bool stays = there_ && scenario.directory == place_;
    if (!stays) lockHere_ = false;
    const bool entered = stays || system_.disk.changeDirectory(scenario.directory);
    const int failure = entered ? 0 : system_.disk.lastError();
    there_ = entered;
    place_ = scenario.directory;
    if (announce) say(messages::kScenarioFile, {scenario.fileName});
    // A failed move must not convert a same-named file in another folder.
    if (!entered) {
      if (announce) {
        say(messages::kUnableToFind, {scenario.fileName});
        sayReason(system_.disk.describeError(failure));
      }
      return std::nullopt;
    }
    return scenario.fileName;
  }

  // Converts the scenario and its label list in the current folder. Under
  // --each (`each`), a scenario in its new form already is done, and its
  // list is rewritten where it is plainly not converted.
  Outcome convert(const std::string& fileName, bool keepOriginal, bool each) {
    lockFolder();
    system_.termination.hold();
    return convertLocked(fileName, keepOriginal, each);
  }

  // Waits for any other run in this folder, and then goes on as if it had
  // been started after it. The lock is kept from one scenario to the next
  // while the run stays in the folder, and dropped before another folder's
  // is taken: a second lock of this process on the same folder would wait
  // for the first. A folder that cannot be locked is not tried again for
  // its next scenarios; the working files' own locks still keep runs apart.
  void lockFolder() {
    if (lockHere_) return;
    folderLock_.reset();
    folderLock_ = system_.disk.lockFolder(LockWait::kNo);
    if (folderLock_ == nullptr) {
      waited_ = true;
      say(messages::kWaiting);
      folderLock_ = system_.disk.lockFolder(LockWait::kYes);
    }
    lockHere_ = true;
  }

  // The scenario of the argument's folder whose conversion a working file
  // left there by a run that was cut off holds, where that is not the
  // argument's own: that scenario's run finishes it.
  std::optional<std::string> leftoverOwner(const std::string& argument) {
    const std::optional<std::string> fileName = enter(argument, false);
    if (!fileName) return std::nullopt;
    Opened<ReadableFile> working = system_.disk.openInput(kScenarioWorkingFile);
    const std::optional<FileFacts> facts =
        working.file != nullptr ? working.file->facts() : std::nullopt;
    if (!facts || facts->size == 0) return std::nullopt;
    working.file->close();
    std::unique_ptr<Worker> worker = makeScenarioWorker();
    WorkingFileJob job(withNames(scenarioJob(*fileName, false, nullptr)), *worker, system_.disk,
                       system_.termination);
    job.inspect();
    if (job.report().result != JobResult::kLeftoverOfOtherFile) return std::nullopt;
    return job.report().leftoverOwner;
  }

  // What a run on the scenario would find: whether it is ready or in its
  // new form already.
  bool check(const std::string& argument) {
    const std::optional<std::string> fileName = enter(argument, false);
    const ScenarioLocation scenario = locateScenario(argument);
    const std::string shown = scenario.directory + scenario.fileName;
    if (!fileName) {
      say(messages::kCheckNotFound, {shown});
      return false;
    }
    std::unique_ptr<Worker> worker = makeScenarioWorker();
    WorkingFileJob job(withNames(scenarioJob(*fileName, false, nullptr)), *worker, system_.disk,
                       system_.termination);
    job.inspect();
    const JobResult result = job.report().result;
    tellScenario(shown, job.report());
    checkList(scenario.directory, *fileName, job.report());
    return result == JobResult::kReady || result == JobResult::kWouldFinish ||
           result == JobResult::kAlreadyConverted;
  }

 private:
  Job withNames(Job job) {
    job.namesOf = [this](const std::string& folder) -> FolderNames& {
      return listings_.of(place_, folder);
    };
    return job;
  }

  std::function<void()> onWait() {
    return [this] {
      if (!waited_) say(messages::kWaiting);
      waited_ = true;
    };
  }

  LabelPhaseOptions listOptions(const std::string& fileName, bool keepOriginal,
                                const JobReport& scenario) {
    LabelPhaseOptions options;
    options.scenarioFileName = fileName;
    options.scenario = scenario.input;
    options.keepOriginal = keepOriginal;
    options.handled = handledLists_;
    options.onWait = onWait();
    return options;
  }

  Outcome convertLocked(const std::string& fileName, bool keepOriginal, bool each) {
    // Each start over follows another run that replaced the scenario.
    constexpr int kStartsOver = 4;
    for (int round = 0;; ++round) {
      std::optional<Outcome> outcome =
          convertOnce(fileName, keepOriginal, each, round < kStartsOver);
      if (outcome) return *outcome;
    }
  }

  // One try; nothing where another run replaced the scenario while this
  // one worked (where no lock of this run's reaches it) and `mayStartOver`:
  // then the run starts over, as one started after the other would.
  std::optional<Outcome> convertOnce(const std::string& fileName, bool keepOriginal, bool each,
                                     bool mayStartOver) {
    std::unique_ptr<Worker> scenarioWorker = makeScenarioWorker();
    Job job = withNames(scenarioJob(fileName, keepOriginal, onWait()));
    job.convertedEndsJob = each;
    WorkingFileJob scenario(std::move(job), *scenarioWorker, system_.disk, system_.termination);
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    std::unique_ptr<WorkingFileJob> list;
    runTransaction(
        scenario,
        [&]() -> WorkingFileJob* {
          list = std::make_unique<WorkingFileJob>(
              withNames(labelJob(listOptions(fileName, keepOriginal, scenario.report()))),
              *labelWorker, system_.disk, system_.termination);
          return list.get();
        },
        system_.disk, system_.termination);
    const JobReport& converted = scenario.report();
    if (mayStartOver && converted.result == JobResult::kInputChanged &&
        converted.replacedMeanwhile) {
      return std::nullopt;
    }
    // A list's backup that cannot be made refuses the run: the list says so.
    if (list != nullptr && list->report().result == JobResult::kBackupExists &&
        converted.result == JobResult::kBackupExists) {
      Outcome outcome;
      outcome.exitStatus =
          report(kScenarioReports, list->report(), kScenarioWorkingFile).exitStatus;
      return outcome;
    }
    if (list == nullptr || !reportOf(kScenarioReports, converted.result).goesOn) {
      return notConverted(fileName, keepOriginal, each, scenario);
    }
    return finishRun(converted, list->report());
  }

  Outcome finishRun(const JobReport& scenario, const JobReport& list) {
    Outcome outcome;
    outcome.kind = Outcome::Kind::kConverted;
    if (finishedEarlier(scenario)) say(messages::kFinishedConversion, {scenario.inputName});
    const Report& scenarioRow = report(kScenarioReports, scenario, kScenarioWorkingFile);
    if (scenario.hadOtherNames) say(messages::kOtherNamesKept, {scenario.inputName});
    const Outcome listed = reportList(list);
    say(messages::kConversionTerminated);
    outcome.listFailed = listed.listFailed;
    outcome.listName = listed.listName;
    outcome.exitStatus = scenarioRow.exitStatus == kExitSuccess ? listed.exitStatus : kExitFailure;
    return outcome;
  }

  // What the list's job came to: its lines, and whether it failed.
  Outcome reportList(const JobReport& list) {
    Outcome outcome;
    // A list this invocation handled already was told of then.
    if (list.handledBefore) return Outcome{Outcome::Kind::kFailed, kExitSuccess, false, ""};
    if (finishedEarlier(list)) say(messages::kFinishedRewrite, {list.inputName});
    const Report& row = report(kLabelReports, list, label_format::kWorkingLabelFileName);
    if (list.hadOtherNames && list.result == JobResult::kDone) {
      say(messages::kListOtherNamesKept, {list.inputName});
    }
    remember(list);
    outcome.exitStatus = row.exitStatus;
    outcome.listFailed = row.exitStatus != kExitSuccess;
    outcome.listName = list.inputName;
    return outcome;
  }

  // A scenario that the run did not convert: in its new form already, or
  // refused.
  Outcome notConverted(const std::string& fileName, bool keepOriginal, bool each,
                       WorkingFileJob& scenario) {
    const JobReport& failed = scenario.report();
    if (failed.result == JobResult::kAlreadyConverted) {
      if (each) return alreadyDone(fileName, keepOriginal, failed);
      const std::optional<Outcome> finished = finishList(fileName, keepOriginal, scenario);
      if (finished) return *finished;
    }
    Outcome outcome;
    outcome.exitStatus = report(kScenarioReports, failed, kScenarioWorkingFile).exitStatus;
    if (failed.result == JobResult::kAlreadyConverted && listIsDue(fileName, failed)) {
      // The command that finishes the list, as this run was given it.
      const std::string command =
          std::string(keepOriginal ? "-k " : "") + asArgument(place_ + fileName);
      say(messages::kListNotYet, {label_format::kLabelListName, command});
    }
    return outcome;
  }

  // Under --each, a scenario in its new form is done; the list beside it
  // is rewritten once where it is plainly not converted, which finishes a
  // list whose rewrite failed before.
  Outcome alreadyDone(const std::string& fileName, bool keepOriginal, const JobReport& scenario) {
    say(messages::kAlreadyDone, {scenario.inputName});
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    WorkingFileJob list(withNames(labelJob(listOptions(fileName, keepOriginal, scenario))),
                        *labelWorker, system_.disk, system_.termination);
    runTransaction(list, nullptr, system_.disk, system_.termination);
    Outcome outcome = reportList(list.report());
    outcome.kind = Outcome::Kind::kAlreadyDone;
    return outcome;
  }

  // Whether the list beside a scenario is plainly not converted, as a look
  // that changes nothing finds it.
  bool listIsDue(const std::string& fileName, const JobReport& scenario) {
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    WorkingFileJob list(withNames(labelJob(listOptions(fileName, false, scenario))), *labelWorker,
                        system_.disk, system_.termination);
    list.inspect();
    return list.report().result == JobResult::kReady;
  }

  // A scenario in its new form already beside a list whose rewrite an
  // earlier run began: the run was cut off between the two replaces, and
  // this one finishes the list. Nothing when there is nothing to finish.
  std::optional<Outcome> finishList(const std::string& fileName, bool keepOriginal,
                                    WorkingFileJob& scenario) {
    LabelPhaseOptions options = listOptions(fileName, keepOriginal, scenario.report());
    options.onlyFinishing = true;
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    WorkingFileJob list(withNames(labelJob(options)), *labelWorker, system_.disk,
                        system_.termination);
    runTransaction(list, nullptr, system_.disk, system_.termination);
    const JobReport& finished = list.report();
    Outcome outcome;
    if (!finished.finishedEarlierRun) {
      if (!isLeftover(finished.result)) return std::nullopt;
      // The scenario is converted; what its list's working file holds, the
      // list's lines tell.
      report(kScenarioReports, scenario.report(), kScenarioWorkingFile);
      report(kLabelReports, finished, label_format::kWorkingLabelFileName);
      return outcome;
    }
    // The scenario needs nothing, so its empty working file goes too.
    if (!scenario.discardWorkingFile()) say(messages::kUnableToDelete, {kScenarioWorkingFile});
    outcome = reportList(finished);
    outcome.kind = Outcome::Kind::kConverted;
    say(messages::kConversionTerminated);
    return outcome;
  }

  void remember(const JobReport& list) {
    if (list.output) handledLists_.push_back(*list.output);
    if (list.input && (list.result == JobResult::kDone || list.result == JobResult::kNotNeeded ||
                       list.result == JobResult::kNothingToFind)) {
      handledLists_.push_back(*list.input);
    }
  }

  // The line of --check for a scenario. `shown`: its path as given.
  void tellScenario(const std::string& shown, const JobReport& job) {
    switch (job.result) {
      case JobResult::kReady:
        return say(messages::kCheckReady, {shown});
      case JobResult::kWouldFinish:
        return say(messages::kCheckCutOff, {shown});
      case JobResult::kAlreadyConverted:
        return say(messages::kCheckConverted, {shown});
      case JobResult::kRejected:
        return say(messages::kCheckNotAScenario, {shown});
      case JobResult::kInputMissing:
      case JobResult::kInputAmbiguous:
      case JobResult::kInputUnusable:
      case JobResult::kInputIsFolder:
      case JobResult::kInputIsOtherFile:
        return say(messages::kCheckNotFound, {shown});
      default:
        break;
    }
    tellRefusal(shown, reportOf(kScenarioReports, job.result), job, kScenarioWorkingFile);
  }

  // A refusal as a run would print it, in the line of the file.
  void tellRefusal(const std::string& shown, const Report& row, const JobReport& job,
                   const char* workingFile) {
    static constexpr char kErrorPrefix[] = "Error! ";
    std::string message = row.message != nullptr ? row.message : "";
    if (message.rfind(kErrorPrefix, 0) == 0) message.erase(0, sizeof kErrorPrefix - 1);
    std::vector<std::string> names{shown};
    for (const Named named : row.named) names.push_back(nameOf(named, job, workingFile));
    say(("%s: " + message).c_str(), names);
  }

  // The line of --check for the list beside a scenario, once per list.
  void checkList(const std::string& directory, const std::string& fileName,
                 const JobReport& scenario) {
    LabelPhaseOptions options = listOptions(fileName, false, scenario);
    // Each list is told of once.
    options.handled = checkedLists_;
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    WorkingFileJob list(withNames(labelJob(options)), *labelWorker, system_.disk,
                        system_.termination);
    list.inspect();
    const JobReport& found = list.report();
    if (found.result == JobResult::kInputMissing || !found.input || found.handledBefore) return;
    checkedLists_.push_back(*found.input);
    const std::string shown = directory + found.inputName;
    const bool scenarioRewritesIt =
        scenario.result == JobResult::kReady || scenario.result == JobResult::kWouldFinish;
    switch (found.result) {
      case JobResult::kReady:
        return say(scenarioRewritesIt ? messages::kCheckListRewritten : messages::kCheckListByEach,
                   {shown});
      case JobResult::kWouldFinish:
        return say(messages::kCheckCutOff, {shown});
      case JobResult::kNotNeeded:
        return say(messages::kCheckListConverted, {shown});
      case JobResult::kNothingToFind:
        return say(messages::kCheckListNoHeapLine, {shown});
      default:
        break;
    }
    tellRefusal(shown, reportOf(kLabelReports, found.result), found,
                label_format::kWorkingLabelFileName);
  }

  const System& system_;
  FolderListings listings_;
  std::vector<FileIdentity> handledLists_;
  std::vector<FileIdentity> checkedLists_;
  std::string place_;  // the folder entered, as the argument gives it
  bool there_ = true;  // whether the process is in it ("" where it started)
  std::unique_ptr<FolderLock> folderLock_;
  bool lockHere_ = false;  // whether folderLock_ is on the current folder
  bool waited_ = false;
};

// Prints "In <folder>:" before each folder's first scenario, where the
// scenarios lie in more than one folder.
class FolderHeadings {
 public:
  explicit FolderHeadings(const std::vector<std::string>& scenarios) {
    for (const std::string& scenario : scenarios) {
      if (folderAsGiven(scenario) != folderAsGiven(scenarios.front())) several_ = true;
    }
  }

  void before(const std::string& scenario, Run& run) {
    const std::string folder = folderAsGiven(scenario);
    if (several_ && folder != last_) run.say(messages::kInFolder, {folder});
    last_ = folder;
  }

 private:
  bool several_ = false;
  std::string last_;
};

// The last lines of --each: what was converted, what was not.
void summarise(Run& run, int converted, int named, int done, const std::vector<std::string>& failed,
               const std::vector<std::string>& lists) {
  const std::vector<std::string> counts{std::to_string(converted), std::to_string(named),
                                        std::to_string(done)};
  const char* line = named == 1 ? messages::kConvertedCountOne : messages::kConvertedCount;
  if (done == 1)
    line = named == 1 ? messages::kConvertedOneAndDone : messages::kConvertedAndOneDone;
  if (done > 1) line = messages::kConvertedAndDone;
  run.say(line, counts);
  if (!failed.empty()) run.say(messages::kNotConverted, {joined(failed)});
  if (!lists.empty()) run.say(messages::kListsNotRewritten, {joined(lists)});
}

// Whether `argument` names a working file, which is never a scenario.
bool namesWorkingFile(const std::string& argument, const System& system) {
  return system.disk.mayNameOneFile(locateScenario(argument).fileName, kScenarioWorkingFile);
}

// Moves the scenario whose working file another scenario of its folder
// found left by a cut-off run to the front of `rest`, so that its run
// finishes it before the other meets it.
void ownersFirst(Run& run, std::vector<std::string>::iterator at,
                 std::vector<std::string>::iterator end) {
  const std::optional<std::string> owner = run.leftoverOwner(*at);
  if (!owner) return;
  const std::string folder = locateScenario(*at).directory;
  const auto found = std::find_if(at + 1, end, [&](const std::string& other) {
    const ScenarioLocation location = locateScenario(other);
    return location.directory == folder && location.fileName == *owner;
  });
  if (found != end) std::rotate(at, found, found + 1);
}

int convertEach(Run& run, std::vector<std::string> scenarios, bool keepOriginal,
                const System& system) {
  int converted = 0;
  int done = 0;
  int named = 0;
  std::vector<std::string> failed;
  std::vector<std::string> lists;
  FolderHeadings headings(scenarios);
  for (const std::string& argument : scenarios) {
    if (!namesWorkingFile(argument, system)) ++named;
  }
  bool interrupted = false;
  for (auto at = scenarios.begin(); at != scenarios.end(); ++at) {
    if (namesWorkingFile(*at, system)) {
      run.say(messages::kSkippedWorkingFile, {*at});
      continue;
    }
    ownersFirst(run, at, scenarios.end());
    const std::string argument = *at;
    headings.before(argument, run);
    const std::optional<std::string> fileName = run.enter(argument);
    const Outcome outcome = fileName ? run.convert(*fileName, keepOriginal, true) : Outcome{};
    if (outcome.kind == Outcome::Kind::kConverted) ++converted;
    if (outcome.kind == Outcome::Kind::kAlreadyDone) ++done;
    if (outcome.kind == Outcome::Kind::kFailed) failed.push_back(argument);
    if (outcome.listFailed) {
      lists.push_back(locateScenario(argument).directory + outcome.listName);
    }
    // A request to end the run ends the invocation.
    if (system.termination.requested()) {
      interrupted = true;
      break;
    }
  }
  summarise(run, converted, named, done, failed, lists);
  if (interrupted) run.say(messages::kInterruptedEach);
  return failed.empty() && lists.empty() ? kExitSuccess : kExitFailure;
}

int checkEach(Run& run, const std::vector<std::string>& scenarios, const System& system) {
  bool ready = true;
  FolderHeadings headings(scenarios);
  for (const std::string& argument : scenarios) {
    if (namesWorkingFile(argument, system)) {
      run.say(messages::kSkippedWorkingFile, {argument});
      continue;
    }
    headings.before(argument, run);
    if (!run.check(argument)) ready = false;
  }
  return ready ? 0 : 1;
}

}  // namespace

int runBrennick(const std::vector<std::string>& arguments, const System& system) {
  Console& console = system.console;
  console.print(messages::kBanner);
  const Arguments parsed = parseArguments(arguments);
  Run run(system);
  switch (parsed.kind) {
    case Arguments::Kind::kHelp:
      console.print(std::string(messages::kUsage) + messages::kHelp +
                    (system.expandsWildcards ? messages::kHelpReadme : messages::kHelpManual));
      return kExitSuccess;
    case Arguments::Kind::kVersion:
      console.print(std::string(messages::kCopyright) + messages::kLicence);
      return kExitSuccess;
    case Arguments::Kind::kWrong:
      if (parsed.error != nullptr) run.say(parsed.error, {parsed.option});
      console.print(messages::kUsage);
      return kExitFailure;
    case Arguments::Kind::kCheck:
      return checkEach(run, scenariosOf(parsed.scenarios, system, run.listings()), system);
    case Arguments::Kind::kEach:
      return convertEach(run, scenariosOf(parsed.scenarios, system, run.listings()),
                         parsed.keepOriginal, system);
    case Arguments::Kind::kConvert:
      break;
  }
  const std::string& argument = parsed.scenarios.front();
  const std::optional<std::string> fileName = run.enter(argument);
  if (!fileName) return kExitFailure;
  // A folder is no scenario: --each converts what is in it.
  if (namesFolderHere(argument, *fileName, system.disk)) {
    run.say(messages::kIsFolder, {argument, argument});
    return kExitFailure;
  }
  return run.convert(*fileName, parsed.keepOriginal, false).exitStatus;
}

}  // namespace brennick
