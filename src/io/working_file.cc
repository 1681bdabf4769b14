#include "io/working_file.h"

#include <utility>

#include "io/job_state.h"
#include "io/memory_only_file.h"
#include "io/steps.h"

namespace brennick {
namespace {

// Stands for the working file where a look at the input must write
// nothing.
class DiscardingFile final : public MemoryOnlyFile {
 public:
  std::optional<size_t> readAt(uint64_t /*offset*/, char* /*buffer*/, size_t /*n*/) override {
    return 0;
  }
  std::optional<FileFacts> facts() override { return std::nullopt; }
  bool writeAt(uint64_t /*offset*/, const char* /*data*/, size_t /*n*/) override { return true; }
};

// Whether the input may be written, and through the platform's replace
// removed: nothing is written through the handle that proves it.
JobResult checkWritable(JobState& state) {
  if (state.nameEmpty) return JobResult::kDone;
  Opened<WritableFile> target = state.disk.openForWriting(state.inputPath);
  if (target.file == nullptr) {
    state.because(target.code);
    switch (target.error) {
      case OpenError::kReadOnly:
        return JobResult::kReadOnly;
      case OpenError::kInUse:
        return JobResult::kInputInUse;
      default:
        return JobResult::kReplaceFailed;
    }
  }
  const std::optional<FileFacts> facts = target.file->facts();
  if (!facts) state.because(target.file->lastError());
  target.file->close();
  if (!facts) return JobResult::kReplaceFailed;
  return sameState(*facts, state.input.facts) ? JobResult::kDone : JobResult::kInputChanged;
}

// What the worker makes of the input: kDone for one it converts.
JobResult recognise(JobState& state, WritableFile& output) {
  switch (state.worker.recognise(state.content(), output)) {
    case Recognition::kRecognised:
      return JobResult::kDone;
    case Recognition::kReadFailed:
      return JobResult::kReadFailed;
    case Recognition::kRejected:
      break;
  }
  const std::optional<bool> converted = state.worker.isConverted(state.content());
  if (!converted) return JobResult::kReadFailed;
  return *converted ? JobResult::kAlreadyConverted : JobResult::kRejected;
}

// The replace gives the new contents the input's name, not its owner: the
// owner must be one the working file can be given.
JobResult checkOwner(JobState& state) {
  if (state.input.facts.ownedByUser || state.disk.isAdministrator()) return JobResult::kDone;
  return JobResult::kOwnerRefused;
}

JobResult giveMetadata(JobState& state) {
  switch (state.working.file->takeMetadataOf(*state.input.file)) {
    case Metadata::kDone:
      return JobResult::kDone;
    case Metadata::kOwnerRefused:
      return JobResult::kOwnerRefused;
    case Metadata::kAccessRefused:
      return JobResult::kAccessRefused;
    case Metadata::kFailed:
      break;
  }
  state.because(state.working.file->lastError());
  return JobResult::kWriteFailed;
}

// The input may be replaced by this user, and the backup's name is
// settled: the checks that a look and a run share.
JobResult mayBeReplaced(JobState& state, bool inspecting) {
  for (JobResult (*step)(JobState&) : {checkWritable, checkOwner}) {
    const JobResult result = step(state);
    if (result != JobResult::kDone) return result;
  }
  return settleBackupName(state, inspecting);
}

// The steps of a look that changes nothing, once the input is open.
JobResult inspectOpened(JobState& state, Need need) {
  if (need == Need::kReadFailed) return JobResult::kReadFailed;
  const JobResult claimed = claimWorkingFile(state, need, true);
  if (claimed != JobResult::kDone) return claimed;
  if (need == Need::kNotNeeded) return JobResult::kNotNeeded;
  if (need == Need::kNothingToFind) return JobResult::kNothingToFind;
  if (!state.nameEmpty) {
    DiscardingFile output;
    const JobResult recognised = recognise(state, output);
    if (recognised != JobResult::kDone) return recognised;
  }
  const JobResult replaceable = mayBeReplaced(state, true);
  if (replaceable != JobResult::kDone) return replaceable;
  return state.nameEmpty ? JobResult::kWouldFinish : JobResult::kReady;
}

// Whether the job waited for another run that changed the input, or its
// name, meanwhile: then it starts over.
bool changedWhileWaiting(JobState& state) {
  if (!state.waited || state.nameEmpty) return false;
  state.startOver = !isInputAsFound(state, inputIdentityByName(state), state.input.file->facts());
  return state.startOver;
}

// The steps up to the first byte of new contents.
JobResult prepareSteps(JobState& state) {
  Need need = Need::kNeeded;
  const JobResult opened = openInput(state, &need);
  if (opened != JobResult::kDone) return opened;
  if (need == Need::kReadFailed) return JobResult::kReadFailed;
  // What a replace cut off after its rename left under the kept name goes
  // first, whatever else the job finds.
  const JobResult kept = settleKeptName(state, false);
  if (kept != JobResult::kDone) return kept;
  const JobResult claimed = claimWorkingFile(state, need, false);
  if (claimed != JobResult::kDone || state.finished) return claimed;
  if (changedWhileWaiting(state)) return JobResult::kInputChanged;
  if (need == Need::kNotNeeded) return JobResult::kNotNeeded;
  if (need == Need::kNothingToFind) return JobResult::kNothingToFind;
  if (!state.adopted) {
    if (state.job.convertedEndsJob && state.worker.isConverted(state.content()) == true) {
      return JobResult::kAlreadyConverted;
    }
    if (!state.working) {
      const JobResult made = makeWorkingFile(state, need);
      if (made != JobResult::kDone || state.finished) return made;
      if (changedWhileWaiting(state)) return JobResult::kInputChanged;
    }
    const JobResult recognised = recognise(state, *state.working.file);
    if (recognised != JobResult::kDone) return recognised;
  }
  const JobResult replaceable = mayBeReplaced(state, false);
  if (replaceable != JobResult::kDone) return replaceable;
  return giveMetadata(state);
}

// Results after which the working file holds what the user needs: it
// stays where it is.
bool keepsWorkingFile(JobResult result) {
  return result == JobResult::kRejected || result == JobResult::kAlreadyConverted ||
         result == JobResult::kInputLost || result == JobResult::kReplacedWrong ||
         result == JobResult::kReadBackFailed;
}

// Results that come once the input's name holds the new contents.
bool comesAfterReplace(JobResult result) {
  return result == JobResult::kReplacedWrong || result == JobResult::kReadBackFailed ||
         result == JobResult::kInputLost || result == JobResult::kRemoveFailed ||
         result == JobResult::kDoneByOtherRun;
}

}  // namespace

WorkingFileJob::WorkingFileJob(Job job, Worker& worker, Disk& disk, Termination& termination)
    : job_(job), state_(std::make_unique<JobState>(std::move(job), worker, disk, termination)) {}

WorkingFileJob::~WorkingFileJob() {
  if (state_->working) state_->working.file->close();
  if (state_->input) state_->input.file->close();
}

void WorkingFileJob::inspect() {
  JobState& state = *state_;
  Need need = Need::kNeeded;
  JobResult result = openInput(state, &need);
  if (result == JobResult::kDone) result = inspectOpened(state, need);
  state.report.result = result;
  state.explainEnd();
  state.finished = true;
  if (state.input) state.input.file->close();
}

namespace {

// Ends the job unless `result` is kDone.
bool finish(WorkingFileJob& job, JobState& state, JobResult result) {
  if (result == JobResult::kDone) return true;
  if (state.finished) return false;
  if (comesAfterReplace(result)) {
    state.report.result = result;
    state.explainEnd();
    state.finished = true;
    return false;
  }
  // Any step may be the first to meet another run's rename.
  if (result == JobResult::kInputChanged) {
    state.report.replacedMeanwhile = replacedByConversion(state);
  }
  job.abandon(result);
  return false;
}

}  // namespace

bool WorkingFileJob::prepare() {
  // Each start over follows another run that finished: a few are plenty.
  constexpr int kStartsOver = 8;
  for (int round = 0;; ++round) {
    const JobResult result = prepareSteps(*state_);
    if (!state_->startOver || round == kStartsOver) return finish(*this, *state_, result);
    abandon(result);
    JobState& was = *state_;
    state_ = std::make_unique<JobState>(job_, was.worker, was.disk, was.termination);
  }
}

bool WorkingFileJob::write() {
  JobState& state = *state_;
  if (state.finished) return state.report.result == JobResult::kDone;
  if (state.adopted) {
    // A working file an earlier run completed is made durable as a new one
    // would be.
    if (state.working.file->sync()) return true;
    state.because(state.working.file->lastError());
    return finish(*this, state, JobResult::kWriteFailed);
  }
  switch (state.worker.work([&state] { return state.termination.requested(); })) {
    case WorkOutcome::kDone:
      return true;
    case WorkOutcome::kReadFailed:
      state.because(state.input.file->lastError());
      return finish(*this, state, JobResult::kReadFailed);
    case WorkOutcome::kWriteFailed:
      if (state.termination.requested()) return finish(*this, state, JobResult::kInterrupted);
      state.because(state.working.file->lastError());
      return finish(*this, state, JobResult::kWriteFailed);
  }
  return true;
}

bool WorkingFileJob::keep(bool* madeName) {
  *madeName = false;
  if (state_->finished) return state_->report.result == JobResult::kDone;
  return finish(*this, *state_, keepOriginal(*state_, madeName));
}

bool WorkingFileJob::replace() {
  if (state_->finished) return state_->report.result == JobResult::kDone;
  return finish(*this, *state_, replaceInput(*state_));
}

bool WorkingFileJob::confirm(bool* removedName) {
  JobState& state = *state_;
  *removedName = false;
  if (state.finished) return state.report.result == JobResult::kDone;
  const JobResult confirmed = confirmReplace(state, removedName);
  state.report.output = state.working.facts.identity;
  // The lock is held until the name is gone: a run that waits for it must
  // not find the finished working file still there.
  state.working.file->close();
  state.made.reset();
  state.finished = true;
  state.report.result = confirmed;
  state.explainEnd();
  if (state.input) state.input.file->close();
  return confirmed == JobResult::kDone;
}

void WorkingFileJob::abandon(JobResult result, int reasonCode) {
  JobState& state = *state_;
  state.report.result = result;
  if (reasonCode != 0) state.because(reasonCode);
  state.explainEnd();
  state.finished = true;
  if (state.working) state.working.file->close();
  if (state.made && !keepsWorkingFile(result) &&
      !removeOwn(state, state.workingPath, *state.made)) {
    state.report.workingFileLeft = true;
  }
  if (!keepsWorkingFile(result)) state.made.reset();
  // A second name made for the original goes with the job.
  if (state.keeping == Keeping::kLinked) {
    removeKeptName(state, false);
    state.keeping = Keeping::kNothing;
  }
  if (state.input) state.input.file->close();
}

bool WorkingFileJob::discardWorkingFile() {
  JobState& state = *state_;
  if (!state.made) return true;
  const bool removed = removeOwn(state, state.workingPath, *state.made);
  state.made.reset();
  return removed;
}

const std::string& WorkingFileJob::folder() const { return state_->job.folder; }

const JobReport& WorkingFileJob::report() const { return state_->report; }

}  // namespace brennick
