/*
 * Plugs the label list's rewrite into the working-file protocol. The job asks the worker first
 * whether the list needs rewriting, then hands it the input and output, and only later has it
 * write. The same rewrite routine serves to produce the new list and to check an existing file
 * against what it would produce, so both follow one set of rules.
 */
#include "labels/label_phase.h"

#include <memory>
#include <string>

#include "io/comparison.h"
#include "labels/converted_list.h"
#include "labels/label_format.h"
#include "labels/label_rewriter.h"

namespace brennick {

namespace fmt = label_format;

namespace {

// The rewrite of `input` into `output`; whether reading or writing failed.
struct Rewritten {
  bool inputFailed;
  bool failed;
};

Rewritten rewriteInto(ReadableFile& input, WritableFile& output,
                      const std::function<bool()>& stop) {
  // The rewrite is at most a little longer than the list.
  const size_t buffer = InputStream::bufferFor(sizeOf(input));
  auto out = std::make_unique<OutputStream>(output, buffer);
  if (stop) out->stopWhen(stop);
  LabelRewriter rewriter;
  rewriter.attach(std::make_unique<TextReader>(std::make_unique<InputStream>(input, buffer)),
                  std::make_unique<TextWriter>(std::move(out)));
  rewriter.rewrite();
  rewriter.close();
  // Asked only after close(), so that a failure met while closing is counted too.
  return {rewriter.inputFailed(), rewriter.failed()};
}

// Runs the rewrite again with a ComparingFile as its output, which sets the expected bytes against
// `file`. A failed read of the input is reported first, as the comparison would then rest on a
// rewrite cut short.
Match compareRewrite(ReadableFile& input, ReadableFile& file) {
  ComparingFile expected(file);
  const Rewritten rewritten = rewriteInto(input, expected, nullptr);
  if (rewritten.inputFailed) return Match::kReadFailed;
  return expected.result();
}

class LabelWorker final : public Worker {
 public:
  Need needsWork(ReadableFile& input) override {
    TextReader list(std::make_unique<InputStream>(input, InputStream::bufferFor(sizeOf(input))));
    const std::optional<ListState> state = examineList(list);
    if (!state) return Need::kReadFailed;
    switch (*state) {
      case ListState::kNotConverted:
        return Need::kNeeded;
      case ListState::kNoHeapSizeLine:
        return Need::kNothingToFind;
      case ListState::kConverted:
      // The rewrite never copies the first line, so here it would drop the heap marker itself.
      case ListState::kBeginsAtHeap:
        break;
    }
    return Need::kNotNeeded;
  }

  // Takes every input and writes nothing yet: needsWork() has already sorted the lists. Both files
  // are only pointed to and must outlive work(). A job that adopts a finished working file calls
  // neither this nor work().
  Recognition recognise(ReadableFile& input, WritableFile& output) override {
    input_ = &input;
    output_ = &output;
    return Recognition::kRecognised;
  }

  std::optional<bool> isConverted(ReadableFile& /*input*/) override { return false; }

  WorkOutcome work(const std::function<bool()>& stop) override {
    const Rewritten rewritten = rewriteInto(*input_, *output_, stop);
    // A failed read is told before a failed write. A stop has no outcome of its own here: on
    // kWriteFailed the job asks whether an end was requested before it blames the file.
    if (rewritten.inputFailed) return WorkOutcome::kReadFailed;
    return rewritten.failed ? WorkOutcome::kWriteFailed : WorkOutcome::kDone;
  }

  Match compare(ReadableFile& input, ReadableFile& file) override {
    return compareRewrite(input, file);
  }

  // A rewritten list carries the new numbers.
  bool isComplete(ReadableFile& file) override {
    TextReader list(std::make_unique<InputStream>(file, InputStream::bufferFor(sizeOf(file))));
    // A list that cannot be read gives no value, which counts as not complete.
    return isConvertedList(list) == true;
  }

 private:
  ReadableFile* input_ = nullptr;
  WritableFile* output_ = nullptr;
};

}  // namespace

std::unique_ptr<Worker> makeLabelWorker() { return std::make_unique<LabelWorker>(); }

Job labelJob(const LabelPhaseOptions& options) {
  Job job;
  job.inputName = fmt::kLabelListName;
  job.workingName = fmt::kWorkingLabelFileName;
  job.keepsBackup = options.keepOriginal;
  if (options.scenario) job.otherFiles.push_back(*options.scenario);
  job.otherNames.push_back(options.scenarioFileName);
  job.leftAlone = options.handled;
  job.onlyFinishing = options.onlyFinishing;
  job.onWait = options.onWait;
  job.namedAsFound = true;
  return job;
}

}  // namespace brennick
