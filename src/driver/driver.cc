#include "driver/driver.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>

#include "driver/check.h"
#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/scenario_phase.h"
#include "driver/split_path.h"
#include "driver/wildcards.h"
#include "labels/label_format.h"
#include "labels/label_phase.h"
#include "platform/ascii_case.h"

namespace brennick {
namespace {

struct Arguments {
  enum class Kind { kConvert, kEach, kCheck, kHelp, kVersion, kWrong } kind = Kind::kWrong;
  std::vector<std::string> scenarios;
  bool keepOriginal = false;
  std::string unknownOption;  // the first one given, for its message
};

bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// The options are this tool's own; anything else is a scenario. "--" ends
// the options, so that a name may begin with "-".
Arguments parse(const std::vector<std::string>& arguments, bool each) {
  Arguments parsed;
  bool check = false;
  bool help = false;
  bool version = false;
  int keeps = 0;
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !(isOption(argument) || argument == "/?")) {
      parsed.scenarios.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-k" || argument == "--keep-original") {
      ++keeps;
    } else if (argument == "--each") {
      each = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "-h" || argument == "--help" || argument == "/?") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      parsed.unknownOption = argument;
      return parsed;
    }
  }
  parsed.keepOriginal = keeps == 1;
  const size_t named = parsed.scenarios.size();
  const bool alone = arguments.size() == 2;
  if (help || version) {
    if (alone) parsed.kind = help ? Arguments::Kind::kHelp : Arguments::Kind::kVersion;
  } else if (keeps > 1 || (each && check) || (check && keeps > 0)) {
    // Nothing that asks for two things at once.
  } else if (check) {
    if (named > 0) parsed.kind = Arguments::Kind::kCheck;
  } else if (each) {
    if (named > 0) parsed.kind = Arguments::Kind::kEach;
  } else if (named == 1) {
    parsed.kind = Arguments::Kind::kConvert;
  }
  return parsed;
}

// Started as "brennick-each" (a file dropped on brennick-each.exe), the
// program converts each scenario it is given.
bool startedForEach(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string& program = arguments.front();
  const size_t slash = program.find_last_of("/\\");
  std::string name = program.substr(slash == std::string::npos ? 0 : slash + 1);
  if (endsWithIgnoringCase(name, ".exe")) name.resize(name.size() - 4);
  return equalIgnoringCase(name, "brennick-each");
}

// The names a phase's messages fill in.
struct PhaseNames {
  const JobReport& report;
  std::string workingFile;
};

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

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string nameOf(Named named, const PhaseNames& names) {
  switch (named) {
    case Named::kNothing:
      return "";
    case Named::kInput:
      return names.report.inputName;
    case Named::kWorkingFile:
      return names.workingFile;
    case Named::kBackup:
      return names.report.backupName;
    case Named::kVariants:
      return joined(names.report.variants);
    case Named::kOwner:
      return names.report.leftoverOwner;
  }
  return "";
}

class Run {
 public:
  explicit Run(const System& system) : system_(system) {}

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

  const Report& report(const Report (&table)[kResultCount], const JobReport& job,
                       const char* workingFile) {
    const Report& row = reportOf(table, job.result);
    const PhaseNames names{job, workingFile};
    if (row.message != nullptr) {
      say(row.message,
          {nameOf(row.named[0], names), nameOf(row.named[1], names), nameOf(row.named[2], names)});
    }
    if (job.workingFileLeft) say(messages::kUnableToDelete, {workingFile});
    return row;
  }

  // Moves to the folder of `argument`, relative to where the process
  // started; prints the scenario's line. The scenario's name, or nothing
  // when its folder cannot be entered.
  std::optional<std::string> enter(const std::string& argument, bool announce = true) {
    const ScenarioLocation scenario = locateScenario(argument);
    // A run whose argument names no folder makes no change at all, unless
    // an earlier scenario of the invocation moved elsewhere.
    const bool stays = scenario.directory.empty() && !moved_;
    const bool entered = stays || system_.disk.changeDirectory(scenario.directory);
    moved_ = !scenario.directory.empty();
    if (announce) say(messages::kScenarioFile, {scenario.fileName});
    // A failed move must not convert a same-named file in another folder.
    if (!entered) {
      say(announce ? messages::kUnableToFind : messages::kCheckNotFound, {scenario.fileName});
      return std::nullopt;
    }
    return scenario.fileName;
  }

  // Converts the scenario and its label list in the current folder: the
  // exit status of a run on it alone, and whether the scenario is in its
  // new form now.
  int convert(const std::string& fileName, bool keepOriginal, bool* converted) {
    // Waits for any other run in this folder, and then goes on as if it
    // had been started after it.
    std::unique_ptr<FolderLock> lock = system_.disk.lockFolder(LockWait::kNo);
    if (lock == nullptr) {
      waited_ = true;
      say(messages::kWaiting);
      lock = system_.disk.lockFolder(LockWait::kYes);
    }
    system_.termination.hold();
    return convertLocked(fileName, keepOriginal, converted);
  }

  // What a run on the scenario would find: 0 when it is ready to convert.
  int check(const std::string& argument) {
    const std::optional<std::string> fileName = enter(argument, false);
    if (!fileName) return 1;
    return checkScenario(*fileName, system_.disk, &checked_,
                         [this](const char* message, const std::vector<std::string>& names) {
                           say(message, names);
                         });
  }

 private:
  std::function<void()> onWait() {
    return [this] {
      if (!waited_) say(messages::kWaiting);
      waited_ = true;
    };
  }

  int convertLocked(const std::string& fileName, bool keepOriginal, bool* converted) {
    std::unique_ptr<Worker> scenarioWorker = makeScenarioWorker();
    WorkingFileJob scenario(scenarioJob(fileName, keepOriginal, onWait()), *scenarioWorker,
                            system_.disk, system_.termination);
    LabelPhaseOptions options;
    options.scenarioFileName = fileName;
    options.keepOriginal = keepOriginal;
    options.handled = handledLists_;
    options.onWait = onWait();
    if (!scenario.check()) {
      const JobReport& failed = scenario.report();
      options.scenario = failed.input;
      if (failed.result == JobResult::kAlreadyConverted) {
        const std::optional<int> finished = finishList(options, scenario);
        if (finished) return *finished;
      }
      return report(kScenarioReports, failed, kScenarioWorkingFile).exitStatus;
    }
    options.scenario = scenario.report().input;
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    WorkingFileJob list(labelJob(options), *labelWorker, system_.disk, system_.termination);
    bool listGoesOn = list.check();
    // A list whose backup cannot be made refuses the run before the
    // scenario is touched.
    if (!listGoesOn && list.report().result == JobResult::kBackupExists) {
      scenario.abandon(JobResult::kBackupExists);
      return report(kScenarioReports, list.report(), label_format::kWorkingLabelFileName)
          .exitStatus;
    }
    // Both working files are complete, and the backups made, before either
    // input is overwritten: a run cut off between the two replaces leaves
    // the list's working file for the next run to finish.
    auto scenarioFailed = [&] {
      if (listGoesOn) list.abandon(JobResult::kInterrupted);
      return report(kScenarioReports, scenario.report(), kScenarioWorkingFile).exitStatus;
    };
    if (!scenario.work()) return scenarioFailed();
    listGoesOn = listGoesOn && list.work();
    if (!scenario.backUp()) return scenarioFailed();
    listGoesOn = listGoesOn && list.backUp();
    if (system_.termination.requested()) {
      scenario.abandon(JobResult::kInterrupted);
      return scenarioFailed();
    }
    scenario.replace();
    if (!reportOf(kScenarioReports, scenario.report().result).goesOn) return scenarioFailed();
    // Once the scenario has been overwritten, a request to end waits for
    // the list's replace, which is short.
    if (listGoesOn) list.replace();
    *converted = true;
    return finishRun(scenario.report(), list.report());
  }

  int finishRun(const JobReport& scenario, const JobReport& list) {
    if (finishedEarlier(scenario)) say(messages::kFinishedConversion, {scenario.inputName});
    const Report& scenarioRow = report(kScenarioReports, scenario, kScenarioWorkingFile);
    if (finishedEarlier(list)) say(messages::kFinishedRewrite, {list.inputName});
    const Report& listRow = report(kLabelReports, list, label_format::kWorkingLabelFileName);
    remember(list);
    say(messages::kConversionTerminated);
    return scenarioRow.exitStatus == kExitSuccess ? listRow.exitStatus : kExitFailure;
  }

  // A scenario in its new form already beside a list whose rewrite an
  // earlier run began: the run was cut off between the two replaces, and
  // this one finishes the list. The run's exit status, or nothing when
  // there is nothing to finish.
  std::optional<int> finishList(LabelPhaseOptions options, WorkingFileJob& scenario) {
    options.onlyFinishing = true;
    std::unique_ptr<Worker> labelWorker = makeLabelWorker();
    WorkingFileJob list(labelJob(options), *labelWorker, system_.disk, system_.termination);
    const bool checked = list.check();
    if (!checked && !list.report().finishedEarlierRun) {
      if (!isLeftover(list.report().result)) return std::nullopt;
      // The scenario is converted; what its list's working file holds,
      // the list's lines tell.
      report(kScenarioReports, scenario.report(), kScenarioWorkingFile);
      report(kLabelReports, list.report(), label_format::kWorkingLabelFileName);
      return kExitFailure;
    }
    if (checked && list.work() && list.backUp()) {
      if (system_.termination.requested()) {
        list.abandon(JobResult::kInterrupted);
      } else {
        list.replace();
      }
    }
    // The scenario needs nothing, so its empty working file goes too.
    if (!scenario.discardWorkingFile()) say(messages::kUnableToDelete, {kScenarioWorkingFile});
    const JobReport& finished = list.report();
    if (finishedEarlier(finished)) say(messages::kFinishedRewrite, {finished.inputName});
    const Report& row = report(kLabelReports, finished, label_format::kWorkingLabelFileName);
    remember(finished);
    say(messages::kConversionTerminated);
    return row.exitStatus;
  }

  void remember(const JobReport& list) {
    if (list.input && (list.result == JobResult::kDone || list.result == JobResult::kNotNeeded)) {
      handledLists_.push_back(*list.input);
    }
  }

  const System& system_;
  std::vector<FileIdentity> handledLists_;
  CheckedLists checked_;
  bool moved_ = false;
  bool waited_ = false;
};

int convertEach(Run& run, const std::vector<std::string>& scenarios, bool keepOriginal,
                const System& system) {
  int converted = 0;
  int status = kExitSuccess;
  for (const std::string& argument : scenarios) {
    bool done = false;
    const std::optional<std::string> fileName = run.enter(argument);
    const int runStatus = fileName ? run.convert(*fileName, keepOriginal, &done) : kExitFailure;
    if (done) ++converted;
    if (runStatus != kExitSuccess) status = kExitFailure;
    // A request to end the run ends the invocation.
    if (system.termination.requested()) break;
  }
  run.say(messages::kConvertedCount, {std::to_string(converted), std::to_string(scenarios.size())});
  return status;
}

int checkEach(Run& run, const std::vector<std::string>& scenarios) {
  int status = 0;
  for (const std::string& argument : scenarios) {
    if (run.check(argument) != 0) status = 1;
  }
  return status;
}

}  // namespace

int runBrennick(const std::vector<std::string>& arguments, const System& system) {
  Console& console = system.console;
  console.print(messages::kBanner);
  const Arguments parsed = parse(arguments, startedForEach(arguments));
  Run run(system);
  switch (parsed.kind) {
    case Arguments::Kind::kHelp:
      console.print(std::string(messages::kUsage) + messages::kHelp);
      return kExitSuccess;
    case Arguments::Kind::kVersion:
      console.print(std::string(messages::kCopyright) + messages::kLicence);
      return kExitSuccess;
    case Arguments::Kind::kWrong:
      if (!parsed.unknownOption.empty()) run.say(messages::kUnknownOption, {parsed.unknownOption});
      console.print(messages::kUsage);
      return kExitFailure;
    case Arguments::Kind::kCheck:
      return checkEach(run, expandWildcards(parsed.scenarios, system));
    case Arguments::Kind::kEach:
      return convertEach(run, expandWildcards(parsed.scenarios, system), parsed.keepOriginal,
                         system);
    case Arguments::Kind::kConvert:
      break;
  }
  bool converted = false;
  const std::optional<std::string> fileName = run.enter(parsed.scenarios.front());
  if (!fileName) return kExitFailure;
  return run.convert(*fileName, parsed.keepOriginal, &converted);
}

}  // namespace brennick
