// Opening a job's input and claiming its working file.
#include <algorithm>
#include <utility>
#include <vector>

#include "io/comparison.h"
#include "io/folder_names.h"
#include "io/input_stream.h"
#include "io/leftover.h"
#include "io/steps.h"
#include "platform/ascii_case.h"

namespace brennick {
namespace {

// How often the working file's name may be taken by someone else between
// looking at it and making it before the job gives up.
constexpr int kClaimAttempts = 16;

// How long a wait for another run's lock sleeps between tries.
constexpr int kLockPollMilliseconds = 20;

// A working file that another run is still writing shows it within this
// look: its size or its times move.
constexpr int kLiveLookMilliseconds = 250;
// How long the job waits for such a file to come to rest.
constexpr int kLiveWaitLooks = 40;

enum class Claim { kClaimed, kFinished, kAgain };

JobResult inputFailure(OpenError error) {
  switch (error) {
    case OpenError::kNotFound:
      return JobResult::kInputMissing;
    case OpenError::kIsFolder:
      return JobResult::kInputIsFolder;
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

// Whether `name` may be another file of the run by its name: then it is no
// input of this job.
bool namesOtherFile(const JobState& state, const std::string& name) {
  const std::vector<std::string>& others = state.job.otherNames;
  return std::any_of(others.begin(), others.end(), [&](const std::string& other) {
    return state.disk.mayNameOneFile(name, other);
  });
}

// Whether the file of `facts` may be taken for the user's own: root may
// take one that has the input's owner, as a run of root's gave it.
bool isUsers(const JobState& state, const FileFacts& facts) {
  return facts.ownedByUser ||
         (state.disk.isAdministrator() && facts.owner == state.input.facts.owner);
}

// What the facts of a file must still say for it to count as unchanged.
bool sameSize(const FileFacts& a, const FileFacts& b) {
  return a.size == b.size && a.modified == b.modified && a.statusChanged == b.statusChanged;
}

// Whether the input's times alone would miss a write during the job: where
// they are whole seconds (FAT, ext4 with small inodes, shares), or so
// recent that a write now may stamp the same time (a clock's tick), or
// where no clock tells. Elsewhere every write stamps a later time, and
// the watch, whose end costs a wait for the kernel, is not made.
bool needsWatch(std::optional<int64_t> now, const FileFacts& facts) {
  constexpr int64_t kSecond = 1000000000;
  constexpr int64_t kRecent = 2 * kSecond;
  if (!now) return true;
  const bool wholeSeconds = facts.modified % kSecond == 0 && facts.statusChanged % kSecond == 0;
  return wholeSeconds || *now - facts.modified < kRecent || *now - facts.statusChanged < kRecent;
}

// Whether a digest of the whole input, taken again right before the
// replace, stands for the watch: for a file small enough that reading it
// twice costs less than the watch's end (the kernel's grace period, some
// ten milliseconds), where this machine's reads come from the file system
// itself (not FUSE or a share, whose handles prove nothing either; FAT and
// exFAT on a local disk are digested). It also sees writes through a
// memory map, which a watch misses, and serves where there is no watch.
bool digestsFor(const FileSystemTraits& traits, const FileFacts& facts) {
  constexpr uint64_t kLargestDigested = uint64_t{4} << 20;
  return facts.size <= kLargestDigested && traits.handlesProveIdentity;
}

// Where a link leads, the job goes: its working file stands beside the
// file the link leads to, whose name the replace keeps.
void followLink(JobState& state) {
  const std::optional<Place> target = state.disk.linkTarget(state.path(state.job.inputName));
  if (!target) return;
  state.job.folder = target->folder;
  state.job.inputName = target->name;
}

// The original of a replace whose rename was cut off between taking the
// original away and putting the new contents in place: under the kept
// name, or the backup's.
Held<ReadableFile> keptOriginal(JobState& state) {
  const std::string candidates[] = {state.job.workingName + kBackupExtension,
                                    state.job.inputName + kBackupExtension};
  // The folder was listed to look for the input in another letter case:
  // a name it does not show is not there.
  FolderNames& listed = state.namesOf(state.job.folder);
  for (const std::string& name : candidates) {
    if (listed.has(name) == false) continue;
    Opened<ReadableFile> opened = state.disk.openInput(state.path(name));
    if (opened.file == nullptr) continue;
    const std::optional<FileFacts> facts = opened.file->facts();
    if (!facts || !facts->regular) continue;
    state.keptPath = state.path(name);
    return {std::move(opened.file), *facts};
  }
  return {};
}

// A missing input beside a working file that holds data: what the
// working file holds, for the message.
JobResult whatIsLeft(JobState& state) {
  if (!state.job.required) return JobResult::kInputMissing;
  Opened<WritableFile> working = state.disk.openExisting(state.workingPath);
  if (working.file == nullptr) return JobResult::kInputMissing;
  const std::optional<FileFacts> facts = working.file->facts();
  if (!facts || !facts->regular || facts->size == 0) return JobResult::kInputMissing;
  return state.worker.isComplete(*working.file) ? JobResult::kInputGone
                                                : JobResult::kInputGoneIncomplete;
}

JobResult openMissingInput(JobState& state) {
  Held<ReadableFile> kept = keptOriginal(state);
  if (!kept) return whatIsLeft(state);
  state.nameEmpty = true;
  state.report.backupName = state.job.inputName + kBackupExtension;
  state.input = std::move(kept);
  state.traits = state.disk.traits(*state.input.file);
  state.report.input = state.input.facts.identity;
  state.inputPath = state.path(state.job.inputName);
  state.targetPath = state.inputPath;
  return JobResult::kDone;
}

// Taken after the input's facts, and before any other read: every byte the
// job reads lies between this first read and the last, right before the
// replace, and a write before this one shows in the facts. An input no
// larger than the smallest stream buffer is held as read, and its work
// reads those very bytes from memory; the last read compares the file with
// them byte for byte. Held so, it and the stream buffers it fills take no
// more memory than a larger file's buffers do. A larger input is digested.
JobResult readFirst(JobState& state) {
  const uint64_t size = state.input.facts.size;
  if (size > InputStream::kSmallestBufferSize) {
    state.inputDigest = contentDigest(*state.input.file, size);
    if (state.inputDigest) return JobResult::kDone;
  } else {
    state.snapshot = takeSnapshot(*state.input.file, state.input.facts);
    if (state.snapshot != nullptr) {
      // Shorter than its facts said a moment ago: cut short meanwhile.
      return state.snapshot->size() == size ? JobResult::kDone : JobResult::kInputChanged;
    }
  }
  state.because(state.input.file->lastError());
  return JobResult::kReadFailed;
}

// Whether `facts` or, before any open, the name tells of a file the
// invocation has handled already, which gets no second look.
bool handledAlready(JobState& state, const FileIdentity& identity) {
  if (!isAny(identity, state.job.leftAlone)) return false;
  state.report.input = identity;
  state.report.handledBefore = true;
  return true;
}

bool namesHandledFile(JobState& state, const std::string& name) {
  if (state.job.leftAlone.empty()) return false;
  const NameState named = state.disk.lookUp(state.path(name));
  return named.kind == NameState::Kind::kPresent && handledAlready(state, named.identity);
}

JobResult openFoundInput(JobState& state, FoundInput found) {
  Job& job = state.job;
  state.input.file = std::move(found.opened.file);
  std::optional<FileFacts> facts = state.input.file->facts();
  if (!facts) return JobResult::kInputUnusable;
  if (handledAlready(state, facts->identity)) return JobResult::kNotNeeded;
  state.traits = state.disk.traits(*state.input.file);
  const bool timesMissWrites = needsWatch(state.disk.now(), *facts);
  const bool digested = timesMissWrites && digestsFor(state.traits, *facts);
  // The watch begins before the facts the job holds the input to are
  // taken: a write by anyone after them shows in one or the other.
  if (timesMissWrites && !digested) {
    state.watch = state.disk.watch(*state.input.file);
    facts = state.input.file->facts();
  }
  // Every file is proven a regular file before its first read.
  if (!facts || !facts->regular) return JobResult::kInputUnusable;
  state.input.facts = *facts;
  if (digested) {
    const JobResult read = readFirst(state);
    if (read != JobResult::kDone) return read;
  }
  state.report.input = facts->identity;
  state.report.hadOtherNames = facts->links > 1;
  if (isAny(facts->identity, job.otherFiles)) return JobResult::kInputIsOtherFile;
  if (state.disk.mayNameOneFile(found.name, job.workingName)) {
    return JobResult::kInputIsWorkingFile;
  }
  if (namesOtherFile(state, job.workingName)) return JobResult::kCannotClaim;
  const std::string stored =
      storedSpelling(found.name, *state.input.file, state.namesOf(job.folder), state.disk);
  state.report.backupName = stored + kBackupExtension;
  state.inputPath = state.path(found.name);
  state.targetPath = state.path(stored);
  return JobResult::kDone;
}

// Opens the input by its name or, where the folder lacks it, its one other
// spelling. Where a link leads, the job goes, whichever spelling the link
// has.
JobResult findInput(JobState& state, FoundInput* found) {
  Job& job = state.job;
  followLink(state);
  // A link that leads to another file of the run leads to no input.
  if (job.inputName != state.report.inputName && namesOtherFile(state, job.inputName)) {
    return JobResult::kInputIsOtherFile;
  }
  state.workingPath = state.path(job.workingName);
  *found = openInputInAnyCase(job.inputName, state.namesOf(job.folder), state.disk);
  state.report.variants = found->ambiguous;
  if (!found->ambiguous.empty()) return JobResult::kInputAmbiguous;
  // A name found in another letter case may be a link as well. What a link
  // leads to is found by its stored name, so this goes one step at most.
  if (found->opened.file != nullptr && found->name != job.inputName &&
      state.disk.linkTarget(state.path(found->name))) {
    job.inputName = found->name;
    return findInput(state, found);
  }
  return JobResult::kDone;
}

}  // namespace

bool namesFile(JobState& state, const std::string& path, const FileIdentity& identity) {
  const NameState name = state.disk.lookUp(path);
  if (name.kind == NameState::Kind::kUnknown) state.because(state.disk.lastError());
  return name.kind == NameState::Kind::kPresent && name.identity == identity;
}

bool removeOwn(JobState& state, const std::string& path, const FileIdentity& identity) {
  const NameState name = state.disk.lookUp(path);
  if (name.kind == NameState::Kind::kMissing) return true;
  if (name.kind != NameState::Kind::kPresent) {
    state.because(state.disk.lastError());
    state.report.undeleted = path;
    return false;
  }
  if (name.identity != identity) return true;
  if (state.disk.removeFile(path)) return true;
  const int code = state.disk.lastError();
  // Another run may have taken the name away since the look: then it no
  // longer names this file, which is all the removal was for.
  const NameState after = state.disk.lookUp(path);
  if (after.kind == NameState::Kind::kMissing ||
      (after.kind == NameState::Kind::kPresent && after.identity != identity)) {
    return true;
  }
  state.because(code);
  state.report.undeleted = path;
  return false;
}

JobResult openInput(JobState& state, Need* need) {
  Job& job = state.job;
  JobReport& report = state.report;
  report.inputName = job.inputName;
  const bool backupName = endsWithIgnoringCase(job.inputName, kBackupExtension);
  if (namesOtherFile(state, job.inputName)) return JobResult::kInputMissing;
  // A list that scenarios of one folder share is handled once and then
  // told by its name alone.
  if (namesHandledFile(state, job.inputName)) return JobResult::kNotNeeded;
  FoundInput found;
  const JobResult located = findInput(state, &found);
  if (located != JobResult::kDone) return located;
  if (found.opened.file == nullptr) {
    // A name not there is what the message says already.
    if (found.opened.error != OpenError::kNotFound) state.because(found.opened.code);
    if (found.opened.error != OpenError::kNotFound || backupName) {
      return inputFailure(found.opened.error);
    }
    const JobResult missing = openMissingInput(state);
    *need = Need::kNeeded;
    return missing;
  }
  // A backup is never an input, whatever it holds.
  if (backupName) return JobResult::kInputIsBackup;
  if (job.namedAsFound) report.inputName = found.name;
  if (namesOtherFile(state, found.name)) return JobResult::kInputMissing;
  const JobResult opened = openFoundInput(state, std::move(found));
  if (opened != JobResult::kDone) return opened;
  *need = state.worker.needsWork(state.content());
  return JobResult::kDone;
}

namespace {

// Waits for another run's lock on `file`. A file system without locks
// leaves the name checks to keep runs apart. `proves`: the lock is one that
// every run on the file sees.
bool lockWorkingFile(JobState& state, WritableFile& file, JobResult* result,
                     bool* proves = nullptr) {
  Locking locking = file.lock();
  if (locking == Locking::kHeld) {
    state.waited = true;
    if (state.job.onWait) state.job.onWait();
  }
  while (locking == Locking::kHeld) {
    if (state.termination.requested()) {
      *result = JobResult::kInterrupted;
      return false;
    }
    state.disk.pause(kLockPollMilliseconds);
    locking = file.lock();
  }
  if (proves != nullptr) {
    *proves = locking == Locking::kLocked && state.traits.handlesProveIdentity;
  }
  return true;
}

// Whether a working file that holds data has come to rest: another run
// that still writes it, on a share whose locks this machine does not see,
// moves its size or its times within a short look. Nothing where the file
// cannot tell its facts.
std::optional<bool> atRest(JobState& state, WritableFile& file) {
  std::optional<FileFacts> before = file.facts();
  for (int look = 0; look < kLiveWaitLooks; ++look) {
    if (!before) break;
    state.disk.pause(kLiveLookMilliseconds);
    const std::optional<FileFacts> after = file.facts();
    if (after && sameSize(*before, *after)) return true;
    if (look == 0 && state.job.onWait) state.job.onWait();
    if (state.termination.requested()) return false;
    before = after;
  }
  if (before) return false;
  state.because(file.lastError());
  return std::nullopt;
}

// Removes a working file while its lock is held, then closes it; where the
// file system removes no open file (SMB), closes it first.
bool removeLocked(JobState& state, Held<WritableFile> file) {
  if (!state.traits.renamesOpenFiles) file.file->close();
  const bool removed = removeOwn(state, state.workingPath, file.facts.identity);
  file.file->close();
  return removed;
}

// The regular files of the folder that a working file left by an earlier
// run may belong to, besides the input: neither the working file nor a
// backup by their names, nor the input by its identity. Nothing when the
// folder cannot be listed.
std::optional<std::vector<OtherFile>> otherFilesOf(JobState& state) {
  if (!state.job.othersMayOwnLeftovers) return std::vector<OtherFile>{};
  const std::optional<std::vector<std::string>>& names = state.namesOf(state.job.folder).names();
  if (!names) return std::nullopt;
  std::vector<OtherFile> files;
  for (const std::string& name : *names) {
    if (state.disk.mayNameOneFile(name, state.job.workingName) ||
        state.disk.mayNameOneFile(name, state.report.inputName) ||
        endsWithIgnoringCase(name, kBackupExtension)) {
      continue;
    }
    Opened<ReadableFile> opened = state.disk.openInput(state.path(name));
    if (opened.file == nullptr) continue;
    const std::optional<FileFacts> facts = opened.file->facts();
    if (!facts || !facts->regular || facts->identity == state.input.facts.identity) continue;
    files.push_back({name, std::move(opened.file)});
  }
  return files;
}

JobResult unprovenResult(const Leftover& found) {
  if (!found.belongsTo.empty()) return JobResult::kLeftoverOfOtherFile;
  if (found.folderUnseen) return JobResult::kLeftoverUnseen;
  return found.complete ? JobResult::kLeftoverComplete : JobResult::kLeftoverIncomplete;
}

// What an earlier run left: see leftover.h.
Claim decide(JobState& state, Held<WritableFile> leftover, Need need, bool inspecting,
             JobResult* result) {
  const Leftover found = judgeLeftover(state.worker, state.content(), *leftover.file,
                                       [&] { return otherFilesOf(state); });
  if (found.kind == LeftoverKind::kReadFailed) {
    state.because(leftover.file->lastError() != 0 ? leftover.file->lastError()
                                                  : state.input.file->lastError());
  }
  const bool ours = found.kind == LeftoverKind::kBeginning ||
                    found.kind == LeftoverKind::kComplete || found.kind == LeftoverKind::kReplaced;
  // An input the work leaves as it is keeps only what is its own.
  if (need == Need::kNothingToFind && (ours || found.equalsInput)) {
    *result = inspecting || removeLocked(state, std::move(leftover))
                  ? JobResult::kNothingToFind
                  : JobResult::kCannotRemoveLeftover;
    return Claim::kFinished;
  }
  // New contents of an input in its new form already hold nothing of use
  // (a list rewritten from itself).
  if (need == Need::kNotNeeded && found.kind == LeftoverKind::kComplete) {
    *result = inspecting || removeLocked(state, std::move(leftover))
                  ? JobResult::kNotNeeded
                  : JobResult::kCannotRemoveLeftover;
    return Claim::kFinished;
  }
  if (ours && inspecting) {
    *result = JobResult::kWouldFinish;
    return Claim::kFinished;
  }
  if (state.nameEmpty && found.kind != LeftoverKind::kComplete) {
    *result = found.kind == LeftoverKind::kReadFailed ? JobResult::kReadFailed
              : found.complete                        ? JobResult::kInputGone
                                                      : JobResult::kInputGoneIncomplete;
    state.report.leftoverOwner.clear();
    return Claim::kFinished;
  }
  switch (found.kind) {
    case LeftoverKind::kBeginning:
      if (!removeLocked(state, std::move(leftover))) {
        *result = JobResult::kCannotRemoveLeftover;
        return Claim::kFinished;
      }
      state.report.finishedEarlierRun = state.job.onlyFinishing;
      state.job.onlyFinishing = false;
      return Claim::kAgain;
    case LeftoverKind::kComplete:
      // FAT and exFAT order none of their writes: a cut may have left the
      // file's entry and its clusters at odds, which reads back right and
      // yet is no file to rename into place. It is written anew.
      if (!state.traits.atomicReplace) {
        if (!removeLocked(state, std::move(leftover))) {
          *result = JobResult::kCannotRemoveLeftover;
          return Claim::kFinished;
        }
        state.report.finishedEarlierRun = true;
        state.job.onlyFinishing = false;
        state.rewriting = true;
        return Claim::kAgain;
      }
      state.working = std::move(leftover);
      state.adopted = true;
      state.report.finishedEarlierRun = true;
      return Claim::kClaimed;
    case LeftoverKind::kReplaced:
      *result = removeLocked(state, std::move(leftover)) ? JobResult::kDone
                                                         : JobResult::kCannotRemoveLeftover;
      state.report.finishedEarlierRun = true;
      state.finished = *result == JobResult::kDone;
      return Claim::kFinished;
    case LeftoverKind::kUnproven:
      state.report.leftoverOwner = found.belongsTo;
      *result = unprovenResult(found);
      return Claim::kFinished;
    case LeftoverKind::kReadFailed:
      *result = JobResult::kReadFailed;
      return Claim::kFinished;
  }
  return Claim::kFinished;
}

// An empty working file is nobody's copy of anything. A run removes it and
// makes its own anew, holding the lock until the name is gone, so that a
// run that made the file cannot take it back in between.
Claim emptyWorkingFile(JobState& state, Held<WritableFile> file, bool inspecting,
                       JobResult* result) {
  if (state.nameEmpty) {
    *result = JobResult::kInputMissing;
    return Claim::kFinished;
  }
  if (state.job.onlyFinishing) {
    *result = JobResult::kNothingToFinish;
    return Claim::kFinished;
  }
  if (inspecting) return Claim::kClaimed;
  if (state.job.convertedEndsJob && state.worker.isConverted(state.content()) == true) {
    *result = JobResult::kAlreadyConverted;
    return Claim::kFinished;
  }
  if (!removeLocked(state, std::move(file))) {
    *result = JobResult::kCannotRemoveLeftover;
    return Claim::kFinished;
  }
  return Claim::kAgain;
}

Claim judgeExisting(JobState& state, std::unique_ptr<WritableFile> file, Need need, bool inspecting,
                    JobResult* result) {
  const std::optional<FileFacts> facts = file->facts();
  *result = JobResult::kCannotClaim;
  if (!facts) {
    state.because(file->lastError());
    return Claim::kFinished;
  }
  if (facts->identity == state.input.facts.identity) {
    *result = JobResult::kInputIsWorkingFile;
    return Claim::kFinished;
  }
  // Removed by another run since it was opened: look again.
  if (facts->regular && facts->links == 0) return Claim::kAgain;
  if (!facts->regular || facts->links != 1 || isAny(facts->identity, state.job.otherFiles)) {
    state.report.workingNotPlain = true;
    return Claim::kFinished;
  }
  if (!isUsers(state, *facts)) {
    *result = JobResult::kWorkingFileNotOwned;
    return Claim::kFinished;
  }
  Held<WritableFile> held{std::move(file), *facts};
  bool lockProves = false;
  if (!inspecting) {
    // Another run may be using it: its lock says so, and the name must
    // still name it once the lock is ours.
    if (!lockWorkingFile(state, *held.file, result, &lockProves)) return Claim::kFinished;
    if (!namesFile(state, state.workingPath, facts->identity)) return Claim::kAgain;
    const std::optional<FileFacts> locked = held.file->facts();
    if (!locked) {
      state.because(held.file->lastError());
      return Claim::kFinished;
    }
    held.facts = *locked;
  }
  if (held.facts.size == 0) return emptyWorkingFile(state, std::move(held), inspecting, result);
  // Where the lock proves nothing (a share whose locks this machine does
  // not see), a run still writing the file shows it by moving it.
  if (!inspecting && !lockProves) {
    const std::optional<bool> resting = atRest(state, *held.file);
    if (resting != true) {
      *result = !resting                        ? JobResult::kCannotClaim
                : state.termination.requested() ? JobResult::kInterrupted
                                                : JobResult::kWorkingFileBusy;
      return Claim::kFinished;
    }
  }
  return decide(state, std::move(held), need, inspecting, result);
}

// Whether the link in the working file's place leads to the input.
bool linksToInput(JobState& state) {
  Opened<ReadableFile> target = state.disk.openInput(state.workingPath);
  if (target.file == nullptr) {
    if (target.error != OpenError::kNotFound) state.because(target.code);
    return false;
  }
  const std::optional<FileFacts> facts = target.file->facts();
  if (!facts) state.because(target.file->lastError());
  return facts && facts->identity == state.input.facts.identity;
}

Claim look(JobState& state, Need need, bool inspecting, JobResult* result) {
  // Opening changes nothing, also where the job only looks.
  Opened<WritableFile> existing = state.disk.openExisting(state.workingPath);
  if (existing.file != nullptr) {
    return judgeExisting(state, std::move(existing.file), need, inspecting, result);
  }
  switch (existing.error) {
    case OpenError::kNotFound:
      break;
    case OpenError::kIsLink:
      *result = linksToInput(state) ? JobResult::kInputIsWorkingFile : JobResult::kCannotClaim;
      state.report.workingNotPlain = *result == JobResult::kCannotClaim;
      return Claim::kFinished;
    case OpenError::kOtherOwner:
      *result = JobResult::kWorkingFileNotOwned;
      return Claim::kFinished;
    default:
      state.because(existing.code);
      *result = JobResult::kCannotClaim;
      state.report.workingNotPlain = existing.error == OpenError::kIsFolder ||
                                     existing.error == OpenError::kIsDevice ||
                                     existing.error == OpenError::kNotRegular;
      return Claim::kFinished;
  }
  if (state.nameEmpty && !state.rewriting) {
    *result = JobResult::kInputMissing;
    return Claim::kFinished;
  }
  if (state.job.onlyFinishing) {
    *result = JobResult::kNothingToFinish;
    return Claim::kFinished;
  }
  return Claim::kClaimed;
}

}  // namespace

JobResult claimWorkingFile(JobState& state, Need need, bool inspecting) {
  JobResult result = JobResult::kCannotClaim;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    // A name that another run is removing may linger for a moment.
    if (attempt > 1) state.disk.pause(kLockPollMilliseconds);
    switch (look(state, need, inspecting, &result)) {
      case Claim::kClaimed:
        return JobResult::kDone;
      case Claim::kFinished:
        return result;
      case Claim::kAgain:
        break;
    }
  }
  return result;
}

JobResult makeWorkingFile(JobState& state, Need need) {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    Opened<WritableFile> made =
        state.disk.createNew(state.workingPath, state.input.facts.permissions);
    if (made.file == nullptr) {
      if (made.error == OpenError::kExists) {
        // Another run made it since the look: the look again waits for
        // that run, and judges what it leaves.
        const JobResult claimed = claimWorkingFile(state, need, false);
        if (claimed != JobResult::kDone || state.finished || state.working) return claimed;
        continue;
      }
      if (made.error == OpenError::kReadOnly) return JobResult::kReadOnly;
      state.because(made.code);
      return JobResult::kCannotClaim;
    }
    const std::optional<FileFacts> facts = made.file->facts();
    if (!facts) {
      // Nothing else can have taken a name just made, so it goes by name.
      state.because(made.file->lastError());
      made.file->close();
      state.disk.removeFile(state.workingPath);
      return JobResult::kCannotClaim;
    }
    state.working = {std::move(made.file), *facts};
    state.made = facts->identity;
    JobResult result = JobResult::kCannotClaim;
    if (!lockWorkingFile(state, *state.working.file, &result)) return result;
    // Another run without the lock may have removed it and made its own.
    const NameState name = state.disk.lookUp(state.workingPath);
    if (name.kind == NameState::Kind::kUnknown) {
      state.because(state.disk.lastError());
      return JobResult::kCannotClaim;
    }
    if (name.kind == NameState::Kind::kPresent && name.identity == facts->identity) {
      return JobResult::kDone;
    }
    state.made.reset();
    state.working = {};
  }
  return JobResult::kCannotClaim;
}

namespace {

// Whether `file` holds a beginning of the input's bytes, or all of them.
std::optional<bool> holdsInputsBeginning(JobState& state, ReadableFile& file,
                                         const FileFacts& facts) {
  if (facts.size > state.input.facts.size) return false;
  const std::optional<uint64_t> agreed = firstDifference(file, state.content(), 0, facts.size);
  if (!agreed) return std::nullopt;
  return *agreed == facts.size;
}

// A backup already under the backup's name: the input's own file (a run
// cut off between its link and its rename), a whole copy of the input, or
// a copy an older version began, which goes.
JobResult settleBackup(JobState& state, bool inspecting) {
  const std::string backup = state.path(state.report.backupName);
  const NameState name = state.disk.lookUp(backup);
  if (name.kind == NameState::Kind::kMissing) return JobResult::kDone;
  if (name.kind == NameState::Kind::kPresent && name.identity == state.input.facts.identity) {
    // The backup is a second name of the input's own: no other name.
    state.keeping = Keeping::kAlreadyThere;
    state.report.hadOtherNames = state.input.facts.links > 2;
    return JobResult::kDone;
  }
  Opened<ReadableFile> opened = state.disk.openInput(backup);
  const std::optional<FileFacts> facts =
      opened.file != nullptr ? opened.file->facts() : std::nullopt;
  if (!facts || !facts->regular || name.isLink || facts->links != 1 || !isUsers(state, *facts)) {
    return JobResult::kBackupExists;
  }
  const std::optional<bool> beginning = holdsInputsBeginning(state, *opened.file, *facts);
  if (!beginning) {
    state.because(opened.file->lastError());
    return JobResult::kReadFailed;
  }
  if (!*beginning) return JobResult::kBackupExists;
  if (facts->size == state.input.facts.size) {
    state.keeping = Keeping::kAlreadyThere;
    return JobResult::kDone;
  }
  opened.file->close();
  if (inspecting || removeOwn(state, backup, facts->identity)) return JobResult::kDone;
  return JobResult::kCannotBackUp;
}

// An original left under the kept name by a replace cut off: the input's
// own file (its link), or the input's original once the input holds its
// new contents, or a copy of the input. Anything else stays, and refuses
// the job only where it needs the name (keepOriginal).
JobResult settleKept(JobState& state, bool inspecting) {
  const std::string kept = state.path(state.job.workingName + kBackupExtension);
  // What cannot be looked at may be an original the job must not leave
  // behind unnamed: it stops the job, as the working file's own name would.
  const auto unseen = [&](int code) {
    state.because(code);
    return JobResult::kCannotClaim;
  };
  const NameState name = state.disk.lookUp(kept);
  if (name.kind == NameState::Kind::kUnknown) return unseen(state.disk.lastError());
  if (name.kind != NameState::Kind::kPresent || name.isLink) return JobResult::kDone;
  Opened<ReadableFile> opened = state.disk.openInput(kept);
  if (opened.file == nullptr) {
    return opened.error == OpenError::kNotFound ? JobResult::kDone : unseen(opened.code);
  }
  const std::optional<FileFacts> facts = opened.file->facts();
  if (!facts) return unseen(opened.file->lastError());
  if (!facts->regular || !isUsers(state, *facts)) return JobResult::kDone;
  bool ours = facts->identity == state.input.facts.identity;
  if (!ours) {
    const std::optional<bool> copy = sameFrom(*opened.file, state.content(), 0);
    if (!copy) {
      state.because(opened.file->lastError());
      return JobResult::kReadFailed;
    }
    ours = *copy || state.worker.compare(*opened.file, state.content()) == Match::kEqual;
  }
  opened.file->close();
  if (!ours || inspecting) return JobResult::kDone;
  if (!removeOwn(state, kept, facts->identity)) return JobResult::kCannotRemoveLeftover;
  if (facts->identity != state.input.facts.identity) return JobResult::kDone;
  state.report.hadOtherNames = state.input.facts.links > 2;
  return retakeFacts(state);
}

}  // namespace

JobResult settleKeptName(JobState& state, bool inspecting) {
  if (state.nameEmpty) {
    // The original under the kept name is the job's input.
    const bool backup = state.keptPath == state.path(state.report.backupName);
    state.keeping = backup ? Keeping::kAlreadyThere : Keeping::kRenamedAway;
    return JobResult::kDone;
  }
  state.keptPath = state.path(state.keptName());
  return settleKept(state, inspecting);
}

JobResult settleBackupName(JobState& state, bool inspecting) {
  if (!state.job.keepsBackup || state.nameEmpty) return JobResult::kDone;
  return settleBackup(state, inspecting);
}

}  // namespace brennick
