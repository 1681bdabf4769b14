// Putting a complete working file in its input's place: keeping the
// original where the replace must, the rename, and its proof.
#include <utility>

#include "io/comparison.h"
#include "io/steps.h"

namespace brennick {

bool sameState(const FileFacts& a, const FileFacts& b) {
  return a.identity == b.identity && a.size == b.size && a.modified == b.modified &&
         a.statusChanged == b.statusChanged && a.changeNumber == b.changeNumber;
}

namespace {

bool keepsBackupName(const JobState& state) {
  return state.keptPath == state.path(state.report.backupName);
}

// The file under `path` read back by name, from the file system itself:
// whether it holds the new contents of the original (read through its
// handle, or where that had to be closed, under `originalPath`), exactly.
Match readBack(JobState& state, const std::string& path, const std::string& originalPath) {
  std::unique_ptr<ReadableFile> reopened;
  ReadableFile* original = state.input.file.get();
  if (state.inputClosed) {
    Opened<ReadableFile> opened = state.disk.openInput(originalPath);
    if (opened.file == nullptr) {
      state.because(opened.code);
      return Match::kReadFailed;
    }
    reopened = std::move(opened.file);
    original = reopened.get();
  }
  Opened<WritableFile> opened = state.disk.openExisting(path);
  if (opened.file == nullptr) {
    // Nothing under the name differs from what the run wrote; a name that
    // cannot be opened proves nothing either way.
    if (opened.error == OpenError::kNotFound) return Match::kDiffers;
    state.because(opened.code);
    return Match::kReadFailed;
  }
  if (opened.file->dropCache() == Outcome::kFailed) {
    state.because(opened.file->lastError());
    return Match::kReadFailed;
  }
  const Match match = state.worker.compare(*original, *opened.file);
  if (match == Match::kReadFailed) {
    state.because(original->lastError() != 0 ? original->lastError() : opened.file->lastError());
  }
  opened.file->close();
  return match;
}

// What the input's name opens now, and its facts; no facts where the open
// or the facts failed.
struct NamedInput {
  std::unique_ptr<ReadableFile> file;
  std::optional<FileFacts> facts;
};

NamedInput openByName(JobState& state) {
  NamedInput named{state.disk.openInput(state.inputPath).file, std::nullopt};
  if (named.file != nullptr) named.facts = named.file->facts();
  return named;
}

// Whether the input's bytes were read first to stand for a watch: then
// they are read again right before the replace.
bool readsAgain(const JobState& state) { return state.inputDigest || state.snapshot != nullptr; }

// `input` read again holds the bytes first read: the snapshot's, or
// bytes with the first digest.
JobResult inputAsFirstRead(JobState& state, ReadableFile& input) {
  const uint64_t size = state.input.facts.size;
  std::optional<bool> same;
  if (state.snapshot != nullptr) {
    same = holdsSnapshot(input, size, *state.snapshot);
  } else if (const std::optional<uint64_t> digest = contentDigest(input, size)) {
    same = *digest == *state.inputDigest;
  }
  if (!same) {
    state.because(input.lastError());
    return JobResult::kReadFailed;
  }
  return *same ? JobResult::kDone : JobResult::kInputChanged;
}

bool watchSawWrite(const JobState& state) {
  return state.watch != nullptr && state.watch->changed();
}

// The input opened again by its name, for a handle closed for a file system
// that renames no open file: the name tells all, contents included.
JobResult namedInputAsPrepared(JobState& state) {
  const NamedInput byName = openByName(state);
  const std::optional<FileIdentity> named =
      byName.facts ? std::make_optional(byName.facts->identity) : std::nullopt;
  // An editor that saved by renaming over it made another file of it.
  if (!isInputAsFound(state, named, byName.facts) || watchSawWrite(state)) {
    return JobResult::kInputChanged;
  }
  if (!readsAgain(state)) return JobResult::kDone;
  const JobResult again = inputAsFirstRead(state, *byName.file);
  if (again != JobResult::kDone) return again;
  // A write while it was read again, past the size it read to as well.
  const std::optional<FileFacts> after = byName.file->facts();
  return after && sameState(*after, state.input.facts) ? JobResult::kDone
                                                       : JobResult::kInputChanged;
}

// The input by its name is still the file read, which nobody changed
// since.
JobResult inputAsPrepared(JobState& state) {
  if (state.inputClosed) return namedInputAsPrepared(state);
  // The read again goes first, through the handle proven a regular file
  // when it was opened: a write while it reads, past the size it reads to
  // as well, shows in the facts taken after it.
  if (readsAgain(state)) {
    const JobResult again = inputAsFirstRead(state, *state.input.file);
    if (again != JobResult::kDone) return again;
  }
  // The name need only still name the file the handle tells of.
  const std::optional<FileIdentity> named = inputIdentityByName(state);
  const std::optional<FileFacts> now = state.input.file->facts();
  if (!isInputAsFound(state, named, now) || watchSawWrite(state)) {
    return JobResult::kInputChanged;
  }
  return JobResult::kDone;
}

// The input by its name is still the file read, which nobody changed
// since; the working file's name still names the run's own.
JobResult stillAsPrepared(JobState& state) {
  if (!state.nameEmpty) {
    const JobResult input = inputAsPrepared(state);
    if (input != JobResult::kDone) return input;
  }
  if (!namesFile(state, state.workingPath, state.working.facts.identity)) {
    return JobResult::kWorkingFileTaken;
  }
  return JobResult::kDone;
}

// A rename that did not happen: the working file is gone from its name,
// or the rename failed and left both as they were.
JobResult failedRename(JobState& state, int code) {
  state.because(code);
  if (!namesFile(state, state.workingPath, state.working.facts.identity)) {
    // Another run renamed a working file over the input: if it holds what
    // this run wrote, the job is done.
    const std::string& original = state.nameEmpty ? state.keptPath : state.inputPath;
    return readBack(state, state.targetPath, original) == Match::kEqual
               ? JobResult::kDoneByOtherRun
               : JobResult::kWorkingFileTaken;
  }
  return JobResult::kReplaceFailed;
}

// On FAT a renamed file's directory entry gets its size and first cluster
// only when the file itself is written out: a folder sync alone would make
// the name durable with nothing behind it. Whether it was written out.
bool syncRenamed(JobState& state, const std::string& path) {
  Opened<WritableFile> renamed = state.disk.openExisting(path);
  if (renamed.file == nullptr) {
    state.because(renamed.code);
    return false;
  }
  const bool synced = renamed.file->sync();
  if (!synced) state.because(renamed.file->lastError());
  renamed.file->close();
  return synced;
}

JobResult renameAwayAndIn(JobState& state) {
  if (!state.nameEmpty) {
    if (!state.disk.rename(state.targetPath, state.keptPath)) {
      state.because(state.disk.lastError());
      return JobResult::kReplaceFailed;
    }
    syncRenamed(state, state.keptPath);
  }
  if (state.disk.rename(state.workingPath, state.targetPath)) {
    // The new contents may not be durable under the name: the original
    // stays under the kept name.
    state.keptStays = !syncRenamed(state, state.targetPath);
    return JobResult::kDone;
  }
  const int code = state.disk.lastError();
  state.because(code);
  // The original goes back where it was.
  if (!state.nameEmpty && state.disk.rename(state.keptPath, state.targetPath)) {
    return JobResult::kReplaceFailed;
  }
  state.report.keptName = state.keptPath;
  return JobResult::kInputLost;
}

JobResult replaceInPlatform(JobState& state) {
  switch (state.disk.replace(state.workingPath, state.targetPath, state.keptPath)) {
    case Replaced::kDone:
      return JobResult::kDone;
    case Replaced::kNothingMoved:
      state.because(state.disk.lastError());
      return JobResult::kReplaceFailed;
    case Replaced::kReplacedMoved:
      // The name is empty, the original kept: the rename that the
      // platform left undone finishes it.
      state.because(state.disk.lastError());
      state.keeping = keepsBackupName(state) ? Keeping::kAlreadyThere : Keeping::kRenamedAway;
      if (state.disk.rename(state.workingPath, state.targetPath)) return JobResult::kDone;
      state.report.keptName = state.keptPath;
      return JobResult::kInputLost;
    case Replaced::kFailed:
      break;
  }
  return failedRename(state, state.disk.lastError());
}

// The platform's replace moves the original to the kept name itself; the
// name must be free for it. A backup already there stays as it is, and the
// replace keeps the original under the working file's name for a moment.
JobResult keepByPlatform(JobState& state) {
  if (state.keeping == Keeping::kAlreadyThere) {
    state.keptPath = state.path(state.job.workingName + kBackupExtension);
  }
  if (state.disk.lookUp(state.keptPath).kind != NameState::Kind::kMissing) {
    state.report.keptName = state.keptPath;
    return keepsBackupName(state) ? JobResult::kBackupExists : JobResult::kKeptOriginalLeft;
  }
  state.keeping = Keeping::kByPlatform;
  return JobResult::kDone;
}

}  // namespace

std::optional<FileIdentity> inputIdentityByName(JobState& state) {
  if (state.traits.handlesProveIdentity) {
    const NameState name = state.disk.lookUp(state.inputPath);
    if (name.kind != NameState::Kind::kPresent) return std::nullopt;
    return name.identity;
  }
  // Where handles prove nothing (a share, FUSE) a look at the name may come
  // from this machine's cache of the folder; an open asks the server.
  const NamedInput byName = openByName(state);
  if (!byName.facts) return std::nullopt;
  return byName.facts->identity;
}

bool isInputAsFound(const JobState& state, const std::optional<FileIdentity>& named,
                    const std::optional<FileFacts>& now) {
  return named && now && *named == state.input.facts.identity && sameState(*now, state.input.facts);
}

bool replacedByConversion(JobState& state) {
  if (state.nameEmpty) return false;
  const NamedInput byName = openByName(state);
  return byName.facts && byName.facts->identity != state.input.facts.identity &&
         state.worker.isConverted(*byName.file) == true;
}

JobResult retakeFacts(JobState& state) {
  const std::optional<FileFacts> now = state.input.file->facts();
  const FileFacts& before = state.input.facts;
  if (!now || now->identity != before.identity || now->size != before.size ||
      now->modified != before.modified) {
    return JobResult::kInputChanged;
  }
  state.input.facts = *now;
  return JobResult::kDone;
}

JobResult keepOriginal(JobState& state, bool* madeName) {
  *madeName = false;
  if (state.traits.replacesInPlatform && !state.nameEmpty) return keepByPlatform(state);
  // A backup an earlier run made may have been cut off before the sync
  // that makes it durable: the sync is owed to it all the same.
  if (state.keeping == Keeping::kAlreadyThere) *madeName = true;
  if (state.keeping != Keeping::kNothing) return JobResult::kDone;
  if (!state.job.keepsBackup && !isCareful(state.traits)) return JobResult::kDone;
  switch (state.disk.link(*state.input.file, state.keptPath)) {
    case Outcome::kDone:
      break;
    case Outcome::kUnsupported:
      // No second names here: the original is renamed away right before
      // the replace, and the kept name holds it until the new contents
      // are in place. A rename would take the place of what has the name.
      if (state.disk.lookUp(state.keptPath).kind != NameState::Kind::kMissing) {
        state.report.keptName = state.keptPath;
        return state.job.keepsBackup ? JobResult::kBackupExists : JobResult::kKeptOriginalLeft;
      }
      state.keeping = Keeping::kRenamedAway;
      return JobResult::kDone;
    case Outcome::kFailed:
      state.because(state.disk.lastError());
      // A file no name names any more was removed or renamed over.
      if (const std::optional<FileFacts> now = state.input.file->facts(); now && now->links == 0) {
        return JobResult::kInputChanged;
      }
      state.report.keptName = state.keptPath;
      return state.disk.lookUp(state.keptPath).kind == NameState::Kind::kPresent
                 ? (state.job.keepsBackup ? JobResult::kBackupExists : JobResult::kKeptOriginalLeft)
                 : JobResult::kCannotBackUp;
  }
  state.keeping = Keeping::kLinked;
  *madeName = true;
  if (state.traits.handlesProveIdentity &&
      !namesFile(state, state.keptPath, state.input.facts.identity)) {
    return JobResult::kCannotBackUp;
  }
  return retakeFacts(state);
}

JobResult replaceInput(JobState& state) {
  if (!state.traits.renamesOpenFiles) {
    // The file system refuses to rename a file this run holds open.
    state.working.file->close();
    state.input.file->close();
    state.inputClosed = true;
  }
  // Where handles prove nothing, the working file must prove itself by
  // name: what is there must be exactly what this run wrote.
  if (!state.traits.handlesProveIdentity) {
    const Match match =
        readBack(state, state.workingPath, state.nameEmpty ? state.keptPath : state.inputPath);
    if (match == Match::kReadFailed) return JobResult::kReadFailed;
    // The run's own file, stored wrong; or another's under its name; or
    // an input changed since, whose new contents the working file cannot
    // hold.
    if (match != Match::kEqual) {
      const JobResult still = stillAsPrepared(state);
      if (still != JobResult::kDone) return still;
      return JobResult::kWriteFailed;
    }
  }
  // Right before the rename, the last look: the input as the job found it,
  // the working file's name its own.
  const JobResult still = stillAsPrepared(state);
  if (still != JobResult::kDone) return still;
  switch (state.keeping) {
    case Keeping::kRenamedAway:
      return renameAwayAndIn(state);
    case Keeping::kByPlatform:
      return replaceInPlatform(state);
    case Keeping::kNothing:
    case Keeping::kLinked:
    case Keeping::kAlreadyThere:
      break;
  }
  if (state.disk.rename(state.workingPath, state.targetPath)) return JobResult::kDone;
  return failedRename(state, state.disk.lastError());
}

JobResult confirmReplace(JobState& state, bool* removedName) {
  *removedName = false;
  if (!state.traits.handlesProveIdentity || state.nameEmpty) {
    // The input's name holds the new contents now, the kept name the
    // original.
    const Match match = readBack(state, state.targetPath, state.keptPath);
    if (match != Match::kEqual) {
      state.report.keptName = state.keptPath;
      return match == Match::kReadFailed ? JobResult::kReadBackFailed : JobResult::kReplacedWrong;
    }
  }
  const bool temporary = state.keeping == Keeping::kLinked ||
                         state.keeping == Keeping::kRenamedAway ||
                         state.keeping == Keeping::kByPlatform;
  if (temporary && !keepsBackupName(state) && state.keptStays) {
    state.report.undeleted = state.keptPath;
    return JobResult::kRemoveFailed;
  }
  if (temporary && !keepsBackupName(state)) {
    // Where handles prove nothing the read-back proved the kept name holds
    // the original.
    if (!removeKeptName(state, !state.traits.handlesProveIdentity)) return JobResult::kRemoveFailed;
    *removedName = true;
  }
  return JobResult::kDone;
}

bool removeKeptName(JobState& state, bool proven) {
  if (state.traits.handlesProveIdentity) {
    return removeOwn(state, state.keptPath, state.input.facts.identity);
  }
  // A handle's facts may answer for its name here: the kept name is the
  // run's own where it holds the original's very bytes.
  if (!proven) {
    Opened<ReadableFile> kept = state.disk.openInput(state.keptPath);
    Opened<ReadableFile> original = state.disk.openInput(state.inputPath);
    if (kept.file == nullptr) return true;
    if (original.file == nullptr || sameFrom(*kept.file, *original.file, 0) != true) return true;
  }
  if (state.disk.removeFile(state.keptPath)) return true;
  state.because(state.disk.lastError());
  state.report.undeleted = state.keptPath;
  return false;
}

}  // namespace brennick
