#include "driver/scenario_phase.h"

#include <memory>

namespace brennick {
namespace {

class ScenarioWorker final : public Worker {
 public:
  explicit ScenarioWorker(ScenarioConverter& converter) : converter_(converter) {}

  WorkOutcome work(std::unique_ptr<ReadableFile> input,
                   std::unique_ptr<WritableFile> output) override {
    converter_.attach(std::make_unique<InputStream>(std::move(input)),
                      std::make_unique<OutputStream>(std::move(output)));
    const int recognised = converter_.recognise();
    if (recognised == ScenarioConverter::kRecognised) converter_.convert();
    converter_.close();
    switch (converter_.failure()) {
      case ConverterFailure::kRead:
        return WorkOutcome::kReadFailed;
      case ConverterFailure::kWrite:
        return WorkOutcome::kWriteFailed;
      case ConverterFailure::kNone:
        break;
    }
    return recognised == ScenarioConverter::kRecognised ? WorkOutcome::kDone
                                                        : WorkOutcome::kRejected;
  }

 private:
  ScenarioConverter& converter_;
};

}  // namespace

JobReport convertScenarioFile(const std::string& fileName, bool keepOriginal,
                              ScenarioConverter& converter, Disk& disk, Termination& termination) {
  ScenarioWorker worker(converter);
  Job job;
  job.inputName = fileName;
  job.workingName = kScenarioWorkingFile;
  job.keepsBackup = keepOriginal;
  return runJob(job, worker, disk, termination);
}

}  // namespace brennick
