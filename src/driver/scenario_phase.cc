#include "driver/scenario_phase.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "io/comparison.h"
#include "scenario/scenario_check.h"
#include "scenario/scenario_converter.h"
#include "scenario/scenario_format.h"

namespace brennick {
namespace {

// Attaches `converter` to the two files and asks it whether it takes
// `input`; a converter that does not is closed.
Recognition attachAndRecognise(ScenarioConverter& converter, ReadableFile& input,
                               WritableFile& output) {
  // The target is the source's size and two bytes, less what the tables
  // drop.
  const size_t buffer = InputStream::bufferFor(sizeOf(input));
  converter.attach(std::make_unique<InputStream>(input, buffer),
                   std::make_unique<OutputStream>(output, buffer));
  if (converter.recognise() == ScenarioConverter::kRecognised) return Recognition::kRecognised;
  const bool readFailed = converter.failure() == ConverterFailure::kRead;
  converter.close();
  return readFailed ? Recognition::kReadFailed : Recognition::kRejected;
}

// The conversion of `input` held against `file`, byte by byte.
Match compareConversion(ReadableFile& input, ReadableFile& file) {
  // Files that begin differently need no conversion to tell. A zero byte
  // tells nothing: a cut-off write may leave zeros where its bytes were to
  // come (Match).
  char head[scenario_format::kVersionOffset] = {};
  char fileHead[sizeof head] = {};
  const std::optional<size_t> got = input.readAt(0, head, sizeof head);
  const std::optional<size_t> fileGot = file.readAt(0, fileHead, sizeof fileHead);
  if (!got || !fileGot) return Match::kReadFailed;
  if (*got == sizeof head && *fileGot == sizeof head &&
      !std::equal(head, head + sizeof head, fileHead,
                  [](char want, char have) { return have == 0 || have == want; })) {
    return Match::kDiffers;
  }
  ComparingFile expected(file);
  ScenarioConverter converter;
  switch (attachAndRecognise(converter, input, expected)) {
    case Recognition::kRecognised:
      break;
    case Recognition::kReadFailed:
      return Match::kReadFailed;
    case Recognition::kRejected:
      return Match::kNotRecognised;
  }
  converter.convert();
  converter.close();
  if (converter.input->failed()) return Match::kReadFailed;
  return expected.result();
}

class ScenarioWorker final : public Worker {
 public:
  Need needsWork(ReadableFile& /*input*/) override { return Need::kNeeded; }

  Recognition recognise(ReadableFile& input, WritableFile& output) override {
    return attachAndRecognise(converter_, input, output);
  }

  std::optional<bool> isConverted(ReadableFile& input) override {
    ScenarioLayout layout;
    const LayoutRead read = readLayout(input, &layout);
    if (read == LayoutRead::kFailed) return std::nullopt;
    return read == LayoutRead::kRead && layout.isTarget();
  }

  WorkOutcome work(const std::function<bool()>& stop) override {
    converter_.output->stopWhen(stop);
    converter_.convert();
    converter_.close();
    switch (converter_.failure()) {
      case ConverterFailure::kRead:
        return WorkOutcome::kReadFailed;
      case ConverterFailure::kWrite:
        return WorkOutcome::kWriteFailed;
      case ConverterFailure::kNone:
        break;
    }
    return WorkOutcome::kDone;
  }

  Match compare(ReadableFile& input, ReadableFile& file) override {
    return compareConversion(input, file);
  }

  bool isComplete(ReadableFile& file) override {
    ScenarioLayout layout;
    return readLayout(file, &layout) == LayoutRead::kRead && layout.isTarget();
  }

 private:
  ScenarioConverter converter_;
};

}  // namespace

std::unique_ptr<Worker> makeScenarioWorker() { return std::make_unique<ScenarioWorker>(); }

Job scenarioJob(const std::string& fileName, bool keepOriginal, std::function<void()> onWait) {
  Job job;
  job.inputName = fileName;
  job.workingName = kScenarioWorkingFile;
  job.keepsBackup = keepOriginal;
  job.othersMayOwnLeftovers = true;
  job.required = true;
  job.onWait = std::move(onWait);
  return job;
}

}  // namespace brennick
