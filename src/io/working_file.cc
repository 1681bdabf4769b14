#include "io/working_file.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "io/comparison.h"
#include "io/name_lookup.h"
#include "platform/ascii_case.h"

namespace brennick {
namespace {

constexpr size_t kCopyBufferSize = size_t{256} << 10;

// How often the working file's name may be taken by someone else between
// looking at it and making it before the job gives up.
constexpr int kClaimAttempts = 16;

// The access bits of the owner alone.
constexpr uint32_t kOwnerOnly = 0700;

// How long a wait for another run's working file sleeps between tries.
constexpr std::chrono::milliseconds kLockPoll{20};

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

enum class Copy { kDone, kFailedUntouched, kFailedTouched };

// Copies `size` bytes of `source` from `from` on over `target` at the same
// offsets, and ends `target` at `size`, synced. `touched`: `target` has
// changed already.
Copy copyOver(ReadableFile& source, WritableFile& target, uint64_t from, uint64_t size,
              bool touched) {
  touched = touched || from > 0;
  uint64_t done = from;
  done += target.copyFrom(source, done, done, size - done);
  touched = touched || done > from;
  // Only what the system's own copy left goes through a buffer.
  std::vector<char> buffer(done < size ? kCopyBufferSize : 0);
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size()));
    const std::optional<size_t> got = source.readAt(done, buffer.data(), want);
    // A source shorter than its size is a failed copy.
    if (!got || *got == 0) return touched ? Copy::kFailedTouched : Copy::kFailedUntouched;
    touched = true;
    if (!target.writeAt(done, buffer.data(), *got)) return Copy::kFailedTouched;
    done += *got;
  }
  return target.truncate(size) && target.sync() ? Copy::kDone : Copy::kFailedTouched;
}

// What the facts of an input must still say for it to count as unchanged.
bool sameState(const FileFacts& a, const FileFacts& b) {
  return a.identity == b.identity && a.size == b.size && a.modified == b.modified &&
         a.statusChanged == b.statusChanged && a.changeNumber == b.changeNumber;
}

}  // namespace

std::optional<std::vector<OtherFile>> otherFilesOf(Disk& disk, const std::string& workingName,
                                                   const std::string& inputName,
                                                   const FileIdentity& input) {
  const std::optional<std::vector<std::string>> names = disk.listFolder();
  if (!names) return std::nullopt;
  std::vector<OtherFile> files;
  for (const std::string& name : *names) {
    if (disk.mayNameOneFile(name, workingName) || disk.mayNameOneFile(name, inputName) ||
        endsWithIgnoringCase(name, kBackupExtension)) {
      continue;
    }
    Opened<ReadableFile> opened = disk.openInput(name);
    if (opened.file == nullptr) continue;
    const std::optional<FileFacts> facts = opened.file->facts();
    if (!facts || !facts->regular || facts->identity == input) continue;
    files.push_back({name, std::move(opened.file)});
  }
  return files;
}

JobResult unprovenResult(const Leftover& found) {
  if (!found.belongsTo.empty()) return JobResult::kLeftoverOfOtherFile;
  if (found.folderUnseen) return JobResult::kLeftoverUnseen;
  return found.complete ? JobResult::kLeftoverComplete : JobResult::kLeftoverIncomplete;
}

// A file a job holds open, with its facts when it was opened.
template <typename File>
struct Held {
  std::unique_ptr<File> file;
  FileFacts facts;
  explicit operator bool() const { return file != nullptr; }
};

class WorkingFileJob::Run {
 public:
  Run(Job job, Worker& worker, Disk& disk, Termination& termination)
      : job_(std::move(job)), worker_(worker), disk_(disk), termination_(termination) {}

  ~Run() { closeAll(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  JobReport report;

  bool check() { return finish(checkSteps()); }

  bool work() {
    if (torn_ || finished_) return true;
    switch (worker_.work([this] { return termination_.requested(); })) {
      case WorkOutcome::kDone:
        break;
      case WorkOutcome::kReadFailed:
        return finish(JobResult::kReadFailed);
      case WorkOutcome::kWriteFailed:
        return finish(termination_.requested() ? JobResult::kInterrupted : JobResult::kWriteFailed);
    }
    return finish(verifyWorkingFile());
  }

  bool backUp() {
    if (!backup_ || finished_) return true;
    return finish(writeBackup());
  }

  bool replace() {
    if (finished_) return true;
    const JobResult replaced = replaceInput();
    if (replaced != JobResult::kDone) return finish(replaced);
    return finish(removeWorkingFile() ? JobResult::kDone : JobResult::kRemoveFailed);
  }

  // Undoes what the job made while its input is whole: the working file
  // it made (unless it is to stay, as after an input the worker does not
  // take) and the backup it made.
  void abandon(JobResult result) {
    report.result = result;
    finished_ = true;
    if (working_) working_.file->close();
    const bool removes = workingMade_ && result != JobResult::kRejected &&
                         result != JobResult::kAlreadyConverted &&
                         result != JobResult::kReplaceDamaged;
    if (removes && !removeOwn(job_.workingName, working_.facts.identity)) {
      report.workingFileLeft = true;
    }
    workingMade_ = false;
    if (backup_) backup_.file->close();
    if (backupMade_) removeOwn(report.backupName, backup_.facts.identity);
    backupMade_ = false;
    closeAll();
  }

  // After kRejected or kAlreadyConverted: removes the empty working file
  // that the job made and left.
  bool discardWorkingFile() {
    if (!madeIdentity_) return true;
    const bool removed = removeOwn(job_.workingName, *madeIdentity_);
    madeIdentity_.reset();
    return removed;
  }

 private:
  enum class Claim { kClaimed, kFinished, kAgain };

  // Ends the job unless `result` is kDone.
  bool finish(JobResult result) {
    if (result == JobResult::kDone) return true;
    if (!finished_) abandonOrKeep(result);
    return false;
  }

  void abandonOrKeep(JobResult result) {
    // Once the input may have changed, the working file and the backup are
    // what the user has: they stay.
    if (result == JobResult::kReplaceDamaged || result == JobResult::kRemoveFailed) {
      report.result = result;
      finished_ = true;
      closeAll();
      return;
    }
    abandon(result);
  }

  JobResult checkSteps() {
    report.inputName = job_.inputName;
    if (endsWithIgnoringCase(job_.inputName, kBackupExtension)) return JobResult::kInputIsBackup;
    if (namesOtherFile(job_.inputName)) return JobResult::kInputMissing;
    const JobResult opened = openInput();
    if (opened != JobResult::kDone) return opened;
    JobResult claimed = JobResult::kCannotClaim;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
      // A name that another run is removing may linger for a moment.
      if (attempt > 1) std::this_thread::sleep_for(kLockPoll);
      const Claim claim = claimWorkingFile(&claimed);
      if (claim == Claim::kFinished) return claimed;
      if (claim == Claim::kClaimed) return checkInput();
    }
    return claimed;
  }

  // Whether the input may be another file of the run by its name: then it
  // is no input of this job.
  bool namesOtherFile(const std::string& name) const {
    return std::any_of(job_.otherNames.begin(), job_.otherNames.end(),
                       [&](const std::string& other) { return disk_.mayNameOneFile(name, other); });
  }

  JobResult openInput() {
    FoundInput found = openInputInAnyCase(job_.inputName, disk_);
    report.inputName = found.name;
    report.variants = found.ambiguous;
    if (!found.ambiguous.empty()) return JobResult::kInputAmbiguous;
    if (found.opened.file == nullptr) return inputFailure(found.opened.error);
    if (namesOtherFile(found.name)) return JobResult::kInputMissing;
    input_.file = std::move(found.opened.file);
    // The watch begins before the facts are taken: a write by anyone after
    // them shows in one or the other.
    watch_ = disk_.watch(*input_.file);
    const std::optional<FileFacts> facts = input_.file->facts();
    // Every file is proven a regular file before its first read.
    if (!facts || !facts->regular) return JobResult::kInputUnusable;
    input_.facts = *facts;
    report.input = facts->identity;
    if (isAny(facts->identity, job_.otherFiles)) return JobResult::kInputIsOtherFile;
    if (isAny(facts->identity, job_.leftAlone)) return JobResult::kNotNeeded;
    if (disk_.mayNameOneFile(found.name, job_.workingName)) return JobResult::kInputIsWorkingFile;
    if (namesOtherFile(job_.workingName)) return JobResult::kCannotClaim;
    report.backupName = disk_.storedName(found.name) + kBackupExtension;
    return JobResult::kDone;
  }

  // Looks at what has the working file's name and makes the job's own.
  Claim claimWorkingFile(JobResult* result) {
    Opened<WritableFile> existing = disk_.openExisting(job_.workingName);
    if (existing.file != nullptr) return judgeExisting(std::move(existing.file), result);
    switch (existing.error) {
      case OpenError::kNotFound:
        break;
      case OpenError::kIsLink:
        *result = linksToInput() ? JobResult::kInputIsWorkingFile : JobResult::kCannotClaim;
        return Claim::kFinished;
      case OpenError::kOtherOwner:
        *result = JobResult::kWorkingFileNotOwned;
        return Claim::kFinished;
      default:
        *result = JobResult::kCannotClaim;
        return Claim::kFinished;
    }
    if (job_.onlyFinishing) {
      *result = JobResult::kNothingToFinish;
      return Claim::kFinished;
    }
    return job_.madeBeforeRecognising ? makeWorkingFile(result) : Claim::kClaimed;
  }

  Claim judgeExisting(std::unique_ptr<WritableFile> file, JobResult* result) {
    const std::optional<FileFacts> facts = file->facts();
    *result = JobResult::kCannotClaim;
    if (!facts) return Claim::kFinished;
    if (facts->identity == input_.facts.identity) {
      *result = JobResult::kInputIsWorkingFile;
      return Claim::kFinished;
    }
    // Removed by another run since it was opened: look again.
    if (facts->regular && facts->links == 0) return Claim::kAgain;
    if (!facts->regular || facts->links != 1 || isAny(facts->identity, job_.otherFiles)) {
      return Claim::kFinished;
    }
    if (!facts->ownedByUser) {
      *result = JobResult::kWorkingFileNotOwned;
      return Claim::kFinished;
    }
    // Another run may be using it: its lock says so, and the name must
    // still name it once the lock is ours.
    if (!lockWorkingFile(*file, result)) return Claim::kFinished;
    if (!namesFile(job_.workingName, facts->identity)) return Claim::kAgain;
    const std::optional<FileFacts> locked = file->facts();
    if (!locked) return Claim::kFinished;
    if (locked->size == 0) {
      if (job_.onlyFinishing) {
        *result = JobResult::kNothingToFinish;
        return Claim::kFinished;
      }
      // Empty: nobody's copy of anything. The job makes its own anew. The
      // lock is held until the name is gone, so that a run that made the
      // file cannot take it back in between.
      const bool removed = removeOwn(job_.workingName, locked->identity);
      file->close();
      if (!removed) {
        *result = JobResult::kRemoveFailed;
        return Claim::kFinished;
      }
      return Claim::kAgain;
    }
    return decide({std::move(file), *locked}, result);
  }

  // What an earlier run left: see leftover.h.
  Claim decide(Held<WritableFile> leftover, JobResult* result) {
    const Leftover found = judgeLeftover(worker_, *input_.file, *leftover.file, existingBackup(),
                                         [this] { return otherFiles(); });
    switch (found.kind) {
      case LeftoverKind::kBeforeReplace:
        if (!removeLocked(std::move(leftover))) {
          *result = JobResult::kRemoveFailed;
          return Claim::kFinished;
        }
        report.finishedEarlierRun = job_.onlyFinishing;
        job_.onlyFinishing = false;
        return Claim::kAgain;
      case LeftoverKind::kReplaced:
        if (!removeLocked(std::move(leftover))) {
          *result = JobResult::kRemoveFailed;
          return Claim::kFinished;
        }
        report.finishedEarlierRun = true;
        finished_ = true;
        *result = JobResult::kDone;
        return Claim::kFinished;
      case LeftoverKind::kTornReplace:
        working_ = std::move(leftover);
        torn_ = true;
        report.finishedEarlierRun = true;
        return Claim::kClaimed;
      case LeftoverKind::kUnproven:
        report.leftoverOwner = found.belongsTo;
        *result = unprovenResult(found);
        break;
      case LeftoverKind::kReadFailed:
        *result = JobResult::kReadFailed;
        break;
    }
    return Claim::kFinished;
  }

  // Removes a working file while its lock is held, then closes it.
  bool removeLocked(Held<WritableFile> file) {
    const bool removed = removeOwn(job_.workingName, file.facts.identity);
    file.file->close();
    return removed;
  }

  // The input's backup as an earlier run may have left it, for the
  // decision to read.
  ReadableFile* existingBackup() {
    if (!job_.keepsBackup && !hasBackupOnDisk()) return nullptr;
    Opened<ReadableFile> opened = disk_.openInput(report.backupName);
    if (opened.file == nullptr) return nullptr;
    const std::optional<FileFacts> facts = opened.file->facts();
    if (!facts || !facts->regular) return nullptr;
    earlierBackup_ = std::move(opened.file);
    return earlierBackup_.get();
  }

  bool hasBackupOnDisk() {
    return disk_.lookUp(report.backupName).kind == NameState::Kind::kPresent;
  }

  // The other regular files of the folder, for the decision.
  std::optional<std::vector<OtherFile>> otherFiles() {
    if (!job_.othersMayOwnLeftovers) return std::vector<OtherFile>{};
    return otherFilesOf(disk_, job_.workingName, report.inputName, input_.facts.identity);
  }

  Claim makeWorkingFile(JobResult* result) {
    Opened<WritableFile> made = disk_.createNew(job_.workingName, input_.facts.permissions);
    if (made.file == nullptr) {
      if (made.error == OpenError::kExists) return Claim::kAgain;
      *result = JobResult::kCannotClaim;
      return Claim::kFinished;
    }
    const std::optional<FileFacts> facts = made.file->facts();
    *result = JobResult::kCannotClaim;
    if (!facts) {
      // Nothing else can have taken a name just made, so it goes by name.
      made.file->close();
      disk_.removeFile(job_.workingName);
      return Claim::kFinished;
    }
    working_ = {std::move(made.file), *facts};
    workingMade_ = true;
    madeIdentity_ = facts->identity;
    if (!lockWorkingFile(*working_.file, result)) return Claim::kFinished;
    // Another run without the lock may have removed it and made its own.
    const NameState state = disk_.lookUp(job_.workingName);
    if (state.kind == NameState::Kind::kUnknown) return Claim::kFinished;
    if (state.identity != facts->identity || state.kind == NameState::Kind::kMissing) {
      workingMade_ = false;
      madeIdentity_.reset();
      working_ = {};
      return Claim::kAgain;
    }
    // No wider access than the input; the owner's alone when the folder
    // gave it another group than the input's.
    uint32_t allowed = input_.facts.permissions;
    if (facts->group != input_.facts.group) allowed &= kOwnerOnly;
    if ((facts->permissions & ~allowed) != 0 &&
        working_.file->setPermissions(facts->permissions & allowed) != Outcome::kDone) {
      return Claim::kFinished;
    }
    return Claim::kClaimed;
  }

  // Waits for another run's lock on `file`. A file system without locks
  // leaves the name checks to keep runs apart.
  bool lockWorkingFile(WritableFile& file, JobResult* result) {
    Locking locking = file.lock();
    if (locking == Locking::kHeld && job_.onWait) job_.onWait();
    while (locking == Locking::kHeld) {
      if (termination_.requested()) {
        *result = JobResult::kInterrupted;
        return false;
      }
      std::this_thread::sleep_for(kLockPoll);
      locking = file.lock();
    }
    return true;
  }

  // Whether `name` names the file of `identity`, not following a link.
  bool namesFile(const std::string& name, const FileIdentity& identity) {
    const NameState state = disk_.lookUp(name);
    return state.kind == NameState::Kind::kPresent && state.identity == identity;
  }

  // Removes `name` only while it names the file of `identity`.
  // Another file under the name is not the job's: its own is gone from it.
  bool removeOwn(const std::string& name, const FileIdentity& identity) {
    const NameState state = disk_.lookUp(name);
    if (state.kind == NameState::Kind::kMissing) return true;
    if (state.kind != NameState::Kind::kPresent) return false;
    return state.identity != identity || disk_.removeFile(name);
  }

  // Whether the link in the working file's place leads to the input.
  bool linksToInput() {
    Opened<ReadableFile> target = disk_.openInput(job_.workingName);
    if (target.file == nullptr) return false;
    const std::optional<FileFacts> facts = target.file->facts();
    return facts && facts->identity == input_.facts.identity;
  }

  // After the claim: what the worker makes of the input, and whether the
  // input can take the new contents at all.
  JobResult checkInput() {
    if (!torn_) {
      const Need need = worker_.needsWork(*input_.file);
      if (need == Need::kReadFailed) return JobResult::kReadFailed;
      if (need == Need::kNotNeeded) return JobResult::kNotNeeded;
      if (!working_) {
        JobResult result = JobResult::kCannotClaim;
        Claim claim = Claim::kAgain;
        for (int attempt = 0; claim == Claim::kAgain && attempt < kClaimAttempts; ++attempt) {
          claim = makeWorkingFile(&result);
        }
        if (claim != Claim::kClaimed) return result;
      }
      switch (worker_.recognise(*input_.file, *working_.file)) {
        case Recognition::kRecognised:
          break;
        case Recognition::kRejected:
          return worker_.isConverted(*input_.file) ? JobResult::kAlreadyConverted
                                                   : JobResult::kRejected;
        case Recognition::kReadFailed:
          return JobResult::kReadFailed;
      }
    }
    const JobResult writable = openInputForWriting();
    if (writable != JobResult::kDone) return writable;
    // Other names would see the new contents too; a backup keeps the old.
    if (!torn_ && !job_.keepsBackup && target_.facts.links > 1) return JobResult::kHasOtherNames;
    return job_.keepsBackup ? claimBackup() : JobResult::kDone;
  }

  JobResult openInputForWriting() {
    Opened<WritableFile> target = disk_.openForReplacing(report.inputName);
    if (target.file == nullptr) {
      switch (target.error) {
        case OpenError::kReadOnly:
          return JobResult::kReadOnly;
        case OpenError::kInUse:
          return JobResult::kInputInUse;
        default:
          return torn_ ? JobResult::kReplaceDamaged : JobResult::kReplaceFailed;
      }
    }
    const std::optional<FileFacts> facts = target.file->facts();
    if (!facts) return torn_ ? JobResult::kReplaceDamaged : JobResult::kReplaceFailed;
    target_ = {std::move(target.file), *facts};
    return sameState(*facts, input_.facts) ? JobResult::kDone : JobResult::kInputChanged;
  }

  // A backup never takes the place of a file that is there, unless it is
  // the job's own: a copy of the input, whole or begun, or the original
  // that proved a replace cut off.
  JobResult claimBackup() {
    // A replace cut off has left no original to copy: only a backup the
    // earlier run made still holds it.
    if (torn_ && !hasBackupOnDisk()) return JobResult::kDone;
    // Made for the owner alone: until it has the original's owner and
    // group, nobody else may read what goes into it.
    Opened<WritableFile> made =
        disk_.createNew(report.backupName, input_.facts.permissions & kOwnerOnly);
    if (made.file != nullptr) {
      const std::optional<FileFacts> facts = made.file->facts();
      if (!facts) {
        made.file->close();
        disk_.removeFile(report.backupName);
        return JobResult::kCannotBackUp;
      }
      backup_ = {std::move(made.file), *facts};
      backupMade_ = true;
      return JobResult::kDone;
    }
    if (made.error != OpenError::kExists) return JobResult::kCannotBackUp;
    Opened<WritableFile> existing = disk_.openExisting(report.backupName);
    if (existing.file == nullptr) return JobResult::kBackupExists;
    const std::optional<FileFacts> facts = existing.file->facts();
    if (!facts || !facts->regular || facts->links != 1 || !facts->ownedByUser) {
      return JobResult::kBackupExists;
    }
    backup_ = {std::move(existing.file), *facts};
    if (torn_) {
      // The decision read it as the original; it stays as it is.
      backupKept_ = true;
      return JobResult::kDone;
    }
    const std::optional<uint64_t> agreed =
        firstDifference(*backup_.file, *input_.file, 0, facts->size);
    if (!agreed) return JobResult::kReadFailed;
    if (*agreed != facts->size || facts->size > input_.facts.size) {
      backup_ = {};
      return JobResult::kBackupExists;
    }
    backupKept_ = facts->size == input_.facts.size;
    return JobResult::kDone;
  }

  // Where the system may not read back what it stored (FUSE), the working
  // file is read again from the file system and held against the work.
  JobResult verifyWorkingFile() {
    if (working_.facts.fileSystem != FileSystemKind::kUserSpace) return JobResult::kDone;
    if (working_.file->dropCache() == Outcome::kFailed) return JobResult::kWriteFailed;
    switch (worker_.compare(*input_.file, *working_.file)) {
      case Match::kEqual:
        return JobResult::kDone;
      case Match::kReadFailed:
        return JobResult::kReadFailed;
      default:
        return JobResult::kWriteFailed;
    }
  }

  JobResult writeBackup() {
    WritableFile& backup = *backup_.file;
    if (!backupKept_) {
      const Copy copied = copyOver(*input_.file, backup, 0, input_.facts.size, false);
      if (copied != Copy::kDone) return JobResult::kCannotBackUp;
      matchAccess(backup);
    }
    // Its owner and access bits are durable with its bytes.
    const bool synced = backup.sync();
    const bool closed = backup.close();
    return synced && closed ? JobResult::kDone : JobResult::kCannotBackUp;
  }

  // A backup is readable by no one who could not read the original: it
  // takes the original's owner and group where the user may give them, and
  // is the owner's alone where the group differs, and carries the
  // original's attributes and access lists.
  void matchAccess(WritableFile& backup) {
    const FileFacts& original = input_.facts;
    if (backup.setOwner(original.owner, original.group) != Outcome::kDone) {
      backup.setOwner(backup_.facts.owner, original.group);
    }
    const std::optional<FileFacts> now = backup.facts();
    bool narrow = !now || now->group != original.group;
    if (backup.copyAttributes(*input_.file) == Outcome::kFailed) narrow = true;
    backup.setPermissions(narrow ? original.permissions & kOwnerOnly : original.permissions);
  }

  // Writes the new contents into the very file that was read, unless
  // anything about it or the working file changed in the meantime.
  JobResult replaceInput() {
    const JobResult still = stillAsChecked();
    if (still != JobResult::kDone) return still;
    const std::optional<uint64_t> size = sizeOf(*working_.file);
    if (!size) return torn_ ? JobResult::kReplaceDamaged : JobResult::kReplaceFailed;
    WritableFile& target = *target_.file;
    uint64_t cloned = 0;
    if (target_.facts.fileSystem == FileSystemKind::kCopyOnWrite) {
      const std::optional<uint64_t> clone = target.cloneFrom(*working_.file, *size);
      if (!clone) return JobResult::kReplaceDamaged;
      cloned = *clone;
    }
    if (cloned == 0 && !roomFor(target, *size)) {
      return torn_ ? JobResult::kReplaceDamaged : JobResult::kReplaceFailed;
    }
    const bool emptied = job_.replacesFromEmpty && cloned == 0;
    if (emptied && !target.truncate(0)) {
      return torn_ ? JobResult::kReplaceDamaged : JobResult::kReplaceFailed;
    }
    const Copy copied = copyOver(*working_.file, target, cloned, *size, emptied);
    const bool closed = target.close();
    if (copied == Copy::kFailedUntouched && !torn_) return JobResult::kReplaceFailed;
    if (copied != Copy::kDone || !closed) return JobResult::kReplaceDamaged;
    return JobResult::kDone;
  }

  JobResult stillAsChecked() {
    // The name must still name the file of the handles: an editor that
    // saved by renaming over it made another file of it.
    Opened<ReadableFile> byName = disk_.openInput(report.inputName);
    const std::optional<FileFacts> named =
        byName.file != nullptr ? byName.file->facts() : std::nullopt;
    const std::optional<FileFacts> now = target_.file->facts();
    if (!named || !now || named->identity != input_.facts.identity ||
        !sameState(*now, input_.facts) || (watch_ != nullptr && watch_->changed())) {
      return JobResult::kInputChanged;
    }
    if (!namesFile(job_.workingName, working_.facts.identity)) return JobResult::kWorkingFileTaken;
    return JobResult::kDone;
  }

  // Whether the file system has room for `size` bytes of new contents. A
  // copy-on-write file system writes every overwritten block anew, so it
  // needs the whole size free, whatever a reservation says. Elsewhere an
  // overwrite needs room only where the file grows: a reservation answers
  // that, and one that is refused fails only where the free space is short
  // of the whole size; without reservations the free space must hold the
  // growth.
  bool roomFor(WritableFile& target, uint64_t size) {
    const bool copyOnWrite = target_.facts.fileSystem == FileSystemKind::kCopyOnWrite;
    const Outcome reserved = target.reserve(size);
    if (!copyOnWrite && reserved == Outcome::kDone) return true;
    const std::optional<uint64_t> free = target.freeSpace();
    const uint64_t growth = size - std::min(size, target_.facts.size);
    if (copyOnWrite || reserved == Outcome::kFailed) return free && *free >= size;
    return !free || *free >= growth;
  }

  // The lock is held until the name is gone: a run that waits for it must
  // not find the finished working file still there.
  bool removeWorkingFile() {
    const bool removed = removeOwn(job_.workingName, working_.facts.identity);
    working_.file->close();
    if (!removed) return false;
    workingMade_ = false;
    // A removal lost to a power cut leaves a working file that the next
    // run finds equal to its input; syncing it spares that run the look.
    disk_.syncFolder();
    return true;
  }

  void closeAll() {
    if (input_) input_.file->close();
    if (target_) target_.file->close();
    if (earlierBackup_) earlierBackup_->close();
  }

  Job job_;
  Worker& worker_;
  Disk& disk_;
  Termination& termination_;
  Held<ReadableFile> input_;
  Held<WritableFile> target_;  // the input, opened for writing
  Held<WritableFile> working_;
  Held<WritableFile> backup_;
  std::unique_ptr<ReadableFile> earlierBackup_;
  std::unique_ptr<ChangeWatch> watch_;
  bool workingMade_ = false;  // by this job, so it is the job's to remove
  std::optional<FileIdentity> madeIdentity_;
  bool backupMade_ = false;
  bool backupKept_ = false;  // a complete backup already there
  bool torn_ = false;        // the input is a replace cut off; working_ is its copy
  bool finished_ = false;
};

WorkingFileJob::WorkingFileJob(Job job, Worker& worker, Disk& disk, Termination& termination)
    : run_(std::make_unique<Run>(std::move(job), worker, disk, termination)) {}

WorkingFileJob::~WorkingFileJob() = default;

bool WorkingFileJob::check() { return run_->check(); }
bool WorkingFileJob::work() { return run_->work(); }
bool WorkingFileJob::backUp() { return run_->backUp(); }
bool WorkingFileJob::replace() { return run_->replace(); }
void WorkingFileJob::abandon(JobResult result) { run_->abandon(result); }
bool WorkingFileJob::discardWorkingFile() { return run_->discardWorkingFile(); }
const JobReport& WorkingFileJob::report() const { return run_->report; }

}  // namespace brennick
