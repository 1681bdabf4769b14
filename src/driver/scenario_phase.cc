#include "driver/scenario_phase.h"

#include <memory>

#include "labels/label_format.h"

namespace brennick {

const char kScenarioWorkingFile[] = "out.scn";

namespace {

ScenarioError runConverter(ScenarioConverter& converter) {
  const int recognised = converter.recognise();
  if (recognised == 3) converter.convert();
  converter.close();
  if (converter.failure() == ConverterFailure::kRead) return ScenarioError::kReadFailed;
  if (converter.failure() == ConverterFailure::kWrite) return ScenarioError::kWriteFailed;
  return recognised == 3 ? ScenarioError::kNone : ScenarioError::kNotAScenario;
}

}  // namespace

ScenarioError convertScenarioFile(const std::string& fileName, ScenarioConverter& converter,
                                  Disk& disk) {
  std::unique_ptr<ReadableFile> source = disk.openForReading(fileName);
  if (source == nullptr) return ScenarioError::kNotFound;
  // Creating the working file would empty the scenario itself (also when the
  // scenario is "out.scn" by name: the file is there, so it is the same).
  if (disk.sameFile(fileName, kScenarioWorkingFile)) {
    return ScenarioError::kIsWorkingFile;
  }
  // Nor may it empty the label list the run is about to rewrite.
  if (disk.sameFile(kScenarioWorkingFile, label_format::kLabelListName)) {
    return ScenarioError::kCannotCreate;
  }
  std::unique_ptr<WritableFile> working = disk.createForWriting(kScenarioWorkingFile);
  if (working == nullptr) return ScenarioError::kCannotCreate;

  converter.attach(std::make_unique<InputStream>(std::move(source)),
                   std::make_unique<OutputStream>(std::move(working)));
  const ScenarioError error = runConverter(converter);
  if (error == ScenarioError::kNotAScenario) return error;
  if (error != ScenarioError::kNone) {
    disk.removeFile(kScenarioWorkingFile);
    return error;
  }
  if (!disk.copyFile(kScenarioWorkingFile, fileName)) return ScenarioError::kReplaceFailed;
  if (!disk.removeFile(kScenarioWorkingFile)) return ScenarioError::kRemoveFailed;
  return ScenarioError::kNone;
}

}  // namespace brennick
