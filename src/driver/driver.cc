#include "driver/driver.h"

#include <memory>
#include <optional>

#include "driver/messages.h"
#include "driver/scenario_phase.h"
#include "driver/split_path.h"
#include "io/name_lookup.h"
#include "labels/label_format.h"
#include "labels/label_phase.h"
#include "scenario/scenario_converter.h"

namespace brennick {
namespace {

struct ScenarioLocation {
  std::string directory;  // drive and directory part; empty for none
  std::string fileName;   // file name and extension, ".scn" when none
};

ScenarioLocation locate(const std::string& argument, LeadByteTest isLeadByte) {
  PathParts parts = splitPath(argument, isLeadByte);
  if (parts.extension.empty()) parts.extension = ".scn";
  return {parts.drive + parts.directory, parts.fileName + parts.extension};
}

struct Arguments {
  enum class Kind { kConvert, kHelp, kVersion, kWrong } kind = Kind::kWrong;
  std::string scenario;
  bool keepOriginal = false;
};

// One scenario, and at most the option to keep the original beside it.
Arguments parse(const std::vector<std::string>& arguments) {
  Arguments parsed;
  std::vector<std::string> scenarios;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-k" || argument == "--keep-original") {
      if (parsed.keepOriginal) return {};
      parsed.keepOriginal = true;
    } else if (!argument.empty() && argument[0] == '-') {
      if (arguments.size() != 2) return {};
      if (argument == "-h" || argument == "--help") parsed.kind = Arguments::Kind::kHelp;
      if (argument == "--version") parsed.kind = Arguments::Kind::kVersion;
      return parsed;
    } else {
      scenarios.push_back(argument);
    }
  }
  if (scenarios.size() != 1) return {};
  parsed.kind = Arguments::Kind::kConvert;
  parsed.scenario = scenarios.front();
  return parsed;
}

// What the scenario phase says, with the file each message names.
struct Said {
  const char* message;  // null: nothing
  std::string name;
};

Said scenarioMessage(JobResult result, const std::string& scenario, const std::string& backup) {
  switch (result) {
    case JobResult::kDone:
    case JobResult::kNotNeeded:
      return {nullptr, ""};
    case JobResult::kInputMissing:
    case JobResult::kInputUnusable:
    case JobResult::kInputIsOtherFile:
      return {messages::kUnableToFind, scenario};
    case JobResult::kInputIsDevice:
      return {messages::kIsDevice, scenario};
    case JobResult::kInputInUse:
      return {messages::kInUse, scenario};
    case JobResult::kInputIsWorkingFile:
      return {messages::kIsWorkingFile, scenario};
    case JobResult::kCannotClaim:
      return {messages::kUnableToCreate, ""};
    case JobResult::kWorkingFileHoldsData:
      return {messages::kLeftFromEarlierRun, kScenarioWorkingFile};
    case JobResult::kBackupExists:
      return {messages::kBackupExists, backup};
    case JobResult::kCannotBackUp:
      return {messages::kUnableToBackUp, backup};
    case JobResult::kRejected:
      return {messages::kNotAScenario, scenario};
    case JobResult::kReadFailed:
      return {messages::kUnableToRead, scenario};
    case JobResult::kWriteFailed:
      return {messages::kUnableToWrite, ""};
    case JobResult::kInputChanged:
      return {messages::kChanged, scenario};
    case JobResult::kInterrupted:
      return {messages::kInterrupted, scenario};
    case JobResult::kReplaceFailed:
      return {messages::kUnableToReplace, scenario};
    case JobResult::kReplaceDamaged:
      return {messages::kReplaceDamaged, scenario};
    case JobResult::kRemoveFailed:
      return {messages::kUnableToDeleteWorkingFile, ""};
  }
  return {nullptr, ""};
}

Said labelMessage(const LabelPhaseReport& report) {
  const std::string& list = report.listName;
  const std::string backup = list + kBackupExtension;
  if (!report.ambiguous.empty()) {
    std::string names;
    for (const std::string& name : report.ambiguous) names += (names.empty() ? "" : ", ") + name;
    return {messages::kAmbiguousLabels, names};
  }
  switch (report.result) {
    case JobResult::kDone:
    case JobResult::kNotNeeded:
    case JobResult::kInputMissing:
      return {nullptr, ""};
    case JobResult::kBackupExists:
      return {messages::kBackupExists, backup};
    case JobResult::kCannotBackUp:
      return {messages::kUnableToBackUp, backup};
    case JobResult::kWorkingFileHoldsData:
      return {messages::kLeftFromEarlierRun, label_format::kWorkingLabelFileName};
    case JobResult::kInputChanged:
      return {messages::kLabelsChanged, list};
    case JobResult::kInterrupted:
      return {messages::kInterrupted, list};
    case JobResult::kReplaceFailed:
      return {messages::kUnableToReplaceLabels, list};
    case JobResult::kReplaceDamaged:
      return {messages::kLabelsReplaceDamaged, list};
    case JobResult::kRemoveFailed:
      return {messages::kUnableToDeleteLabelWorkingFile, ""};
    default:
      return {messages::kUnableToRewriteLabels, list};
  }
}

class Run {
 public:
  explicit Run(const System& system) : system_(system) {}

  void say(const Said& said) {
    if (said.message == nullptr) return;
    const Console& console = system_.console;
    system_.console.print(messages::format(
        said.message, console.isTerminal() ? messages::escapeControls(said.name) : said.name));
  }

  // Converts the scenario and its label list in the current folder.
  int convert(const std::string& fileName, bool keepOriginal, ScenarioConverter& converter) {
    // Waits for any other run in this folder, and then goes on as if it
    // had been started after it.
    std::unique_ptr<FolderLock> lock = system_.disk.lockFolder(LockWait::kNo);
    if (lock == nullptr) {
      say({messages::kWaiting, ""});
      lock = system_.disk.lockFolder(LockWait::kYes);
    }
    system_.termination.hold();

    const NameLookup scenario = lookUpName(fileName, system_.disk);
    if (!scenario.ambiguous.empty()) {
      say({messages::kUnableToFind, fileName});
      return kExitFailure;
    }
    const std::string& name = scenario.found;
    const std::string backup = name + kBackupExtension;
    if (keepOriginal) {
      const std::optional<std::string> inTheWay = listBackupInTheWay(system_.disk);
      if (inTheWay) {
        say({messages::kBackupExists, *inTheWay});
        return kExitFailure;
      }
    }
    const JobReport converted =
        convertScenarioFile(name, keepOriginal ? std::optional<std::string>(backup) : std::nullopt,
                            converter, system_.disk, system_.termination);
    say(scenarioMessage(converted.result, name, backup));
    // A working file left beside the converted scenario fails the run, so
    // that scripts see it, but the label list is still rewritten.
    if (converted.result != JobResult::kDone && converted.result != JobResult::kRemoveFailed) {
      return kExitFailure;
    }
    if (system_.termination.requested()) {
      say({messages::kInterruptedAfterScenario, name});
      return kExitFailure;
    }

    LabelPhaseOptions options;
    options.scenarioFileName = name;
    options.scenario = converted.input;
    options.keepOriginal = keepOriginal;
    const LabelPhaseReport labels = rewriteLabelList(options, system_.disk, system_.termination);
    const Said labelSaid = labelMessage(labels);
    say(labelSaid);
    // The scenario itself was converted whatever the label phase did; a
    // list left as it was still fails the run, so that scripts see it.
    say({messages::kConversionTerminated, ""});
    return labelSaid.message == nullptr && converted.result == JobResult::kDone ? kExitSuccess
                                                                                : kExitFailure;
  }

 private:
  const System& system_;
};

}  // namespace

int runBrennick(const std::vector<std::string>& arguments, const System& system) {
  ScenarioConverter converter;
  Console& console = system.console;
  console.print(messages::kBanner);
  const Arguments parsed = parse(arguments);
  switch (parsed.kind) {
    case Arguments::Kind::kHelp:
      console.print(std::string(messages::kUsage) + messages::kUsageOptions);
      return kExitSuccess;
    case Arguments::Kind::kVersion:
      return kExitSuccess;
    case Arguments::Kind::kWrong:
      console.print(messages::kUsage);
      return kExitFailure;
    case Arguments::Kind::kConvert:
      break;
  }

  const ScenarioLocation scenario = locate(parsed.scenario, system.disk.leadByteTest());
  // A failed move must not convert a same-named file in the starting
  // directory.
  const bool moved = scenario.directory.empty() || system.disk.changeDirectory(scenario.directory);
  Run run(system);
  run.say({messages::kScenarioFile, scenario.fileName});
  if (!moved) {
    run.say({messages::kUnableToFind, scenario.fileName});
    return kExitFailure;
  }
  return run.convert(scenario.fileName, parsed.keepOriginal, converter);
}

}  // namespace brennick
