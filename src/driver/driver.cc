#include "driver/driver.h"

#include <initializer_list>
#include <memory>
#include <optional>

#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/scenario_phase.h"
#include "driver/split_path.h"
#include "labels/label_format.h"
#include "labels/label_phase.h"
#include "scenario/scenario_converter.h"

namespace brennick {
namespace {

struct ScenarioLocation {
  std::string directory;  // drive and directory part; empty for none
  std::string fileName;   // file name and extension, ".scn" when none
};

// Names are UTF-8 inside the tool on every platform: no byte of a
// multi-byte character is a separator or a dot.
ScenarioLocation locate(const std::string& argument) {
  PathParts parts = splitPath(argument, noLeadBytes);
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

// The names a phase's messages fill in.
struct PhaseNames {
  std::string input;
  std::string workingFile;
  std::string variants;  // ", " between them
};

std::string nameOf(Named named, const PhaseNames& names) {
  switch (named) {
    case Named::kNothing:
      return "";
    case Named::kInput:
      return names.input;
    case Named::kWorkingFile:
      return names.workingFile;
    case Named::kBackup:
      return names.input + kBackupExtension;
    case Named::kVariants:
      return names.variants;
  }
  return "";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

class Run {
 public:
  explicit Run(const System& system) : system_(system) {}

  // Prints `message` with its slots filled by `names`, each shown so that
  // a terminal cannot be driven by it.
  void say(const char* message, std::initializer_list<std::string> names = {}) {
    std::vector<std::string> shown;
    for (const std::string& name : names) {
      shown.push_back(system_.console.isTerminal() ? messages::escapeControls(name) : name);
    }
    system_.console.print(messages::format(message, shown));
  }

  const Report& report(const Report& row, const PhaseNames& names) {
    if (row.message != nullptr) {
      say(row.message, {nameOf(row.first, names), nameOf(row.second, names)});
    }
    return row;
  }

  // Converts the scenario and its label list in the current folder.
  int convert(const std::string& fileName, bool keepOriginal, ScenarioConverter& converter) {
    // Waits for any other run in this folder, and then goes on as if it
    // had been started after it.
    std::unique_ptr<FolderLock> lock = system_.disk.lockFolder(LockWait::kNo);
    if (lock == nullptr) {
      say(messages::kWaiting);
      lock = system_.disk.lockFolder(LockWait::kYes);
    }
    system_.termination.hold();

    // A list whose backup cannot be made refuses the run before the
    // scenario is touched.
    const std::optional<std::string> list =
        keepOriginal ? listWithBackupInTheWay(system_.disk) : std::nullopt;
    if (list) {
      const PhaseNames listNames{*list, label_format::kWorkingLabelFileName, ""};
      return report(reportOf(kScenarioReports, JobResult::kBackupExists), listNames).exitStatus;
    }
    const JobReport converted =
        convertScenarioFile(fileName, keepOriginal, converter, system_.disk, system_.termination);
    const PhaseNames names{converted.inputName, kScenarioWorkingFile, joined(converted.variants)};
    const Report& scenarioReport = report(reportOf(kScenarioReports, converted.result), names);
    if (!scenarioReport.goesOn) return scenarioReport.exitStatus;
    if (system_.termination.requested()) {
      say(messages::kInterruptedAfterScenario, {names.input});
      return kExitFailure;
    }

    LabelPhaseOptions options;
    options.scenarioFileName = names.input;
    options.scenario = converted.input;
    options.keepOriginal = keepOriginal;
    const JobReport labels = rewriteLabelList(options, system_.disk, system_.termination);
    const Report& labelReport =
        report(reportOf(kLabelReports, labels.result),
               {labels.inputName, label_format::kWorkingLabelFileName, joined(labels.variants)});
    say(messages::kConversionTerminated);
    return scenarioReport.exitStatus == kExitSuccess ? labelReport.exitStatus : kExitFailure;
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
      console.print(std::string(messages::kCopyright) + messages::kLicence);
      return kExitSuccess;
    case Arguments::Kind::kWrong:
      console.print(messages::kUsage);
      return kExitFailure;
    case Arguments::Kind::kConvert:
      break;
  }

  const ScenarioLocation scenario = locate(parsed.scenario);
  // A failed move must not convert a same-named file in the starting
  // directory.
  const bool moved = scenario.directory.empty() || system.disk.changeDirectory(scenario.directory);
  Run run(system);
  run.say(messages::kScenarioFile, {scenario.fileName});
  if (!moved) {
    run.say(messages::kUnableToFind, {scenario.fileName});
    return kExitFailure;
  }
  return run.convert(scenario.fileName, parsed.keepOriginal, converter);
}

}  // namespace brennick
