#include "labels/label_phase.h"

#include <memory>
#include <string>

#include "io/name_lookup.h"
#include "labels/converted_list.h"
#include "labels/label_format.h"
#include "labels/label_rewriter.h"

namespace brennick {

namespace fmt = label_format;

namespace {

class LabelWorker final : public Worker {
 public:
  bool needsWork(ReadableFile& input) override {
    // Only a look: the file stays open for the work.
    class Borrowed final : public ReadableFile {
     public:
      explicit Borrowed(ReadableFile& file) : file_(file) {}
      std::optional<size_t> read(char* buffer, size_t n) override { return file_.read(buffer, n); }
      bool seek(uint64_t position) override { return file_.seek(position); }
      std::optional<uint64_t> size() override { return file_.size(); }
      bool close() override { return true; }

     private:
      ReadableFile& file_;
    };
    InputStream list(std::make_unique<Borrowed>(input));
    return !isConvertedList(list);
  }

  WorkOutcome work(std::unique_ptr<ReadableFile> input,
                   std::unique_ptr<WritableFile> output) override {
    LabelRewriter rewriter;
    rewriter.attach(
        std::make_unique<TextReader>(std::make_unique<InputStream>(std::move(input))),
        std::make_unique<TextWriter>(std::make_unique<OutputStream>(std::move(output))));
    rewriter.rewrite();
    rewriter.close();
    if (rewriter.inputFailed()) return WorkOutcome::kReadFailed;
    return rewriter.failed() ? WorkOutcome::kWriteFailed : WorkOutcome::kDone;
  }
};

// Whether a scenario of this name is the list by its name, as the system
// that opened it reads names: in any letter case, and with the dots and
// blanks at its end that Windows drops.
bool namesTheList(const std::string& scenarioFileName) {
  std::string name = scenarioFileName;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return equalIgnoringCase(name, fmt::kLabelListName);
}

}  // namespace

std::optional<std::string> listWithBackupInTheWay(Disk& disk) {
  FoundInput list = openInputInAnyCase(fmt::kLabelListName, disk);
  if (list.opened.file == nullptr || !LabelWorker().needsWork(*list.opened.file)) {
    return std::nullopt;
  }
  // Only a file that is surely there refuses the run here; the backup's own
  // open, which never takes an existing name, settles the rest.
  const OpenError error = disk.openInput(list.name + kBackupExtension).error;
  if (error == OpenError::kNotFound || error == OpenError::kOther) return std::nullopt;
  return list.name;
}

JobReport rewriteLabelList(const LabelPhaseOptions& options, Disk& disk, Termination& termination) {
  Job job;
  job.inputName = fmt::kLabelListName;
  // Opened as ".<separator>outlabels2.txt": a name in the current directory.
  job.workingName = std::string(".") + disk.separator() + fmt::kWorkingLabelFileName;
  job.keepsBackup = options.keepOriginal;
  if (options.scenario) job.otherFiles.push_back(*options.scenario);
  LabelWorker worker;
  JobReport report = runJob(job, worker, disk, termination);
  // The scenario itself is no list beside a scenario; another name for it
  // is a list that cannot be rewritten.
  if (report.result == JobResult::kInputIsOtherFile) {
    report.result = namesTheList(options.scenarioFileName) ? JobResult::kInputMissing
                                                           : JobResult::kInputUnusable;
  }
  return report;
}

}  // namespace brennick
