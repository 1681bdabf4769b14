#include "driver/driver.h"

#include "driver/messages.h"
#include "driver/scenario_phase.h"
#include "driver/split_path.h"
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

std::string messageFor(ScenarioError error, const std::string& fileName) {
  switch (error) {
    case ScenarioError::kNone:
      return "";
    case ScenarioError::kNotFound:
      return messages::format(messages::kUnableToFind, fileName);
    case ScenarioError::kIsWorkingFile:
      return messages::format(messages::kIsWorkingFile, fileName);
    case ScenarioError::kCannotCreate:
      return messages::kUnableToCreate;
    case ScenarioError::kNotAScenario:
      return messages::format(messages::kNotAScenario, fileName);
    case ScenarioError::kReadFailed:
      return messages::format(messages::kUnableToRead, fileName);
    case ScenarioError::kWriteFailed:
      return messages::kUnableToWrite;
    case ScenarioError::kReplaceFailed:
      return messages::format(messages::kUnableToReplace, fileName);
    case ScenarioError::kRemoveFailed:
      return messages::kUnableToDeleteWorkingFile;
  }
  return "";
}

// The scenario itself was converted whatever the label phase did; a list
// left as it was still fails the run, so that scripts see it.
bool reportLabelPhase(LabelPhaseResult result, Console& console) {
  switch (result) {
    case LabelPhaseResult::kRewritten:
    case LabelPhaseResult::kNoList:
      return true;
    case LabelPhaseResult::kRewriteFailed:
      console.print(messages::kUnableToRewriteLabels);
      return false;
    case LabelPhaseResult::kReplaceFailed:
      console.print(messages::kUnableToReplaceLabels);
      return false;
    case LabelPhaseResult::kRemoveFailed:
      console.print(messages::kUnableToDeleteLabelWorkingFile);
      return false;
  }
  return false;
}

}  // namespace

int runBrennick(const std::vector<std::string>& arguments, const System& system) {
  ScenarioConverter converter;
  Console& console = system.console;
  console.print(messages::kBanner);
  if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    console.print(messages::kUsage);
    return kExitSuccess;
  }
  if (arguments.size() == 2 && arguments[1] == "--version") return kExitSuccess;
  if (arguments.size() != 2) {
    console.print(messages::kUsage);
    return kExitFailure;
  }

  const ScenarioLocation scenario = locate(arguments[1], system.isLeadByte);
  // A failed move must not convert a same-named file in the starting
  // directory.
  const bool moved = scenario.directory.empty() ||
                     system.disk.changeDirectory(system.nativeDirectory(scenario.directory));
  console.print(messages::format(messages::kScenarioFile, scenario.fileName));
  const ScenarioError error = moved ? convertScenarioFile(scenario.fileName, converter, system.disk)
                                    : ScenarioError::kNotFound;
  if (error != ScenarioError::kNone) console.print(messageFor(error, scenario.fileName));
  // A working file left beside the converted scenario fails the run, so that
  // scripts see it, but the label list is still rewritten.
  if (error != ScenarioError::kNone && error != ScenarioError::kRemoveFailed) return kExitFailure;

  const bool labelsDone =
      reportLabelPhase(rewriteLabelList(scenario.fileName, system.disk), console);
  console.print(messages::kConversionTerminated);
  return labelsDone && error == ScenarioError::kNone ? kExitSuccess : kExitFailure;
}

}  // namespace brennick
