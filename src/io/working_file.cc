#include "io/working_file.h"

#include <algorithm>
#include <vector>

#include "io/name_lookup.h"

namespace brennick {
namespace {

constexpr size_t kCopyBufferSize = size_t{256} << 10;

JobResult inputFailure(OpenError error) {
  switch (error) {
    case OpenError::kNotFound:
      return JobResult::kInputMissing;
    case OpenError::kIsDevice:
      return JobResult::kInputIsDevice;
    case OpenError::kInUse:
      return JobResult::kInputInUse;
    default:
      return JobResult::kInputUnusable;
  }
}

bool isAny(const FileIdentity& identity, const std::vector<FileIdentity>& files) {
  return std::find(files.begin(), files.end(), identity) != files.end();
}

// Copies `size` bytes of `source` from its start over `target` from its
// start, and ends `target` there. `*touched` becomes true from the first
// call that may change a byte of `target`.
bool copyOver(ReadableFile& source, WritableFile& target, uint64_t size, bool* touched) {
  if (!source.seek(0) || !target.seek(0)) return false;
  *touched = true;
  uint64_t done = target.copyFrom(source, size);
  // Only what the system's own copy left goes through a buffer.
  std::vector<char> buffer(done < size ? kCopyBufferSize : 0);
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size()));
    const std::optional<size_t> got = source.read(buffer.data(), want);
    // A source shorter than its size is a failed copy.
    if (!got || *got == 0) return false;
    if (!target.write(buffer.data(), *got)) return false;
    done += *got;
  }
  return target.truncate(size) && target.sync();
}

// The files of one job and what their handles said when opened.
class JobRun {
 public:
  JobRun(const Job& job, Disk& disk, Termination& termination)
      : job_(job), disk_(disk), termination_(termination) {}

  JobReport run(Worker& worker) {
    JobReport report;
    report.result = runSteps(worker, &report);
    report.inputName = inputName_;
    return report;
  }

 private:
  enum class Claim { kClaimed, kIsInput, kRefused, kHoldsData };

  JobResult runSteps(Worker& worker, JobReport* report) {
    FoundInput found = openInputInAnyCase(job_.inputName, disk_);
    inputName_ = found.name;
    report->variants = found.ambiguous;
    if (!found.ambiguous.empty()) return JobResult::kInputAmbiguous;
    Opened<ReadableFile>& input = found.opened;
    if (input.file == nullptr) return inputFailure(input.error);
    const std::optional<FileFacts> facts = input.file->facts();
    if (!facts || !facts->regular) return JobResult::kInputUnusable;
    input_ = *facts;
    report->input = input_.identity;
    if (isAny(input_.identity, job_.otherFiles)) return JobResult::kInputIsOtherFile;
    if (!worker.needsWork(*input.file)) return JobResult::kNotNeeded;
    if (!input.file->seek(0)) return JobResult::kReadFailed;

    if (job_.keepsBackup) {
      const JobResult claimed = claimBackup();
      if (claimed != JobResult::kDone) return claimed;
    }
    switch (claimWorkingFile()) {
      case Claim::kClaimed:
        break;
      case Claim::kIsInput:
        return abandon(JobResult::kInputIsWorkingFile);
      case Claim::kRefused:
        return abandon(JobResult::kCannotClaim);
      case Claim::kHoldsData:
        return abandon(JobResult::kWorkingFileHoldsData);
    }
    if (backup_ != nullptr && !writeBackup(*input.file)) return abandon(JobResult::kCannotBackUp);
    std::unique_ptr<ReadableFile> result = working_->readBack();
    if (result == nullptr) return abandon(JobResult::kCannotClaim);

    switch (worker.work(std::move(input.file), std::move(working_))) {
      case WorkOutcome::kDone:
        break;
      case WorkOutcome::kRejected:
        // The working file stays, empty, as after any input the worker
        // does not take.
        workingCreated_ = false;
        return abandon(JobResult::kRejected);
      case WorkOutcome::kReadFailed:
        return abandon(JobResult::kReadFailed);
      case WorkOutcome::kWriteFailed:
        return abandon(JobResult::kWriteFailed);
    }
    if (termination_.requested()) return abandon(JobResult::kInterrupted);
    const JobResult replaced = replace(*result);
    result->close();
    // A backup stays once the input may have changed: until the input is
    // complete again it is the only copy of the original.
    if (replaced == JobResult::kReplaceFailed) removeBackup();
    if (replaced != JobResult::kDone) return replaced;
    return disk_.removeFile(job_.workingName) ? JobResult::kDone : JobResult::kRemoveFailed;
  }

  // A backup never takes the place of a file that is there.
  JobResult claimBackup() {
    Opened<WritableFile> backup =
        disk_.openWorkingFile(backupName(), input_.permissions, /*mustBeNew=*/true);
    if (backup.file == nullptr) {
      return backup.error == OpenError::kExists || backup.error == OpenError::kIsLink
                 ? JobResult::kBackupExists
                 : JobResult::kCannotBackUp;
    }
    backup_ = std::move(backup.file);
    backupMade_ = true;
    return JobResult::kDone;
  }

  bool writeBackup(ReadableFile& input) {
    bool touched = false;
    const bool written = copyOver(input, *backup_, input_.size, &touched) && backup_->close();
    backup_.reset();
    return written && input.seek(0);
  }

  Claim claimWorkingFile() {
    Opened<WritableFile> working =
        disk_.openWorkingFile(job_.workingName, input_.permissions, /*mustBeNew=*/false);
    if (working.file == nullptr) {
      return working.error == OpenError::kIsLink && linksToInput() ? Claim::kIsInput
                                                                   : Claim::kRefused;
    }
    workingCreated_ = working.created;
    working_ = std::move(working.file);
    const std::optional<FileFacts> facts = working_->facts();
    if (!facts) return Claim::kRefused;
    if (facts->identity == input_.identity) return Claim::kIsInput;
    if (!facts->regular || facts->links != 1 || !facts->ownedByUser ||
        isAny(facts->identity, job_.otherFiles)) {
      return Claim::kRefused;
    }
    // It may be the only complete copy left by a run that was cut off.
    if (facts->size != 0) return Claim::kHoldsData;
    if ((facts->permissions & ~input_.permissions) != 0 &&
        !working_->restrictPermissions(input_.permissions)) {
      return Claim::kRefused;
    }
    return Claim::kClaimed;
  }

  // Whether the link in the working file's place leads to the input.
  bool linksToInput() {
    Opened<ReadableFile> target = disk_.openInput(job_.workingName);
    if (target.file == nullptr) return false;
    const std::optional<FileFacts> facts = target.file->facts();
    return facts && facts->identity == input_.identity;
  }

  // Writes the new contents into the very file that was read, unless it
  // changed in the meantime.
  JobResult replace(ReadableFile& result) {
    Opened<WritableFile> target = disk_.openForReplacing(inputName_);
    if (target.file == nullptr) return JobResult::kReplaceFailed;
    const std::optional<FileFacts> now = target.file->facts();
    if (!now || now->identity != input_.identity) return JobResult::kReplaceFailed;
    if (now->size != input_.size || now->modified != input_.modified) {
      target.file->close();
      return abandon(JobResult::kInputChanged);
    }
    const std::optional<uint64_t> size = result.size();
    if (!size) return JobResult::kReplaceFailed;
    if (target.file->reserve(*size) == Reservation::kNoSpace) return JobResult::kReplaceFailed;
    bool touched = false;
    const bool copied = copyOver(result, *target.file, *size, &touched);
    if (!target.file->close() || !copied) {
      return touched ? JobResult::kReplaceDamaged : JobResult::kReplaceFailed;
    }
    return JobResult::kDone;
  }

  // Undoes what the job made before the input was touched: the working file
  // it claimed (unless told to keep it) and the backup it made.
  JobResult abandon(JobResult result) {
    if (working_ != nullptr) working_->close();
    working_.reset();
    const bool claimed = workingClaimed(result);
    if (claimed) disk_.removeFile(job_.workingName);
    removeBackup();
    return result;
  }

  void removeBackup() {
    if (backup_ != nullptr) backup_->close();
    backup_.reset();
    if (backupMade_) disk_.removeFile(backupName());
    backupMade_ = false;
  }

  // Whether the working file is the job's own to remove after `result`.
  bool workingClaimed(JobResult result) const {
    switch (result) {
      case JobResult::kInputIsWorkingFile:
      case JobResult::kCannotClaim:
      case JobResult::kWorkingFileHoldsData:
        return workingCreated_;
      case JobResult::kRejected:
        return false;
      default:
        return true;
    }
  }

  std::string backupName() const { return inputName_ + kBackupExtension; }

  const Job& job_;
  Disk& disk_;
  Termination& termination_;
  std::string inputName_;  // as found
  FileFacts input_;
  std::unique_ptr<WritableFile> working_;
  std::unique_ptr<WritableFile> backup_;
  bool workingCreated_ = false;
  bool backupMade_ = false;
};

}  // namespace

JobReport runJob(const Job& job, Worker& worker, Disk& disk, Termination& termination) {
  return JobRun(job, disk, termination).run(worker);
}

}  // namespace brennick
