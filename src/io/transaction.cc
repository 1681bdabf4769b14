#include "io/transaction.h"

#include <string>
#include <vector>

namespace brennick {
namespace {

// The folders of the jobs that go on, each once.
std::vector<std::string> foldersOf(WorkingFileJob& first, WorkingFileJob* second) {
  std::vector<std::string> folders{first.folder()};
  if (second != nullptr && second->folder() != first.folder()) folders.push_back(second->folder());
  return folders;
}

// Whether every folder's names are durable now, as far as its file system
// can make them so.
bool syncFolders(Disk& disk, const std::vector<std::string>& folders) {
  bool synced = true;
  for (const std::string& folder : folders) {
    if (disk.syncFolder(folder) == Outcome::kFailed) synced = false;
  }
  return synced;
}

}  // namespace

void runTransaction(WorkingFileJob& first, const std::function<WorkingFileJob*()>& makeSecond,
                    Disk& disk, Termination& termination) {
  if (!first.prepare()) return;
  WorkingFileJob* second = makeSecond ? makeSecond() : nullptr;
  bool secondGoesOn = second != nullptr && second->prepare();
  // A backup of the second that cannot be made refuses the run before the
  // first is touched.
  if (second != nullptr && !secondGoesOn && second->report().result == JobResult::kBackupExists) {
    first.abandon(JobResult::kBackupExists);
    return;
  }
  auto firstFailed = [&] {
    if (secondGoesOn) second->abandon(JobResult::kInterrupted);
  };
  if (!first.write()) return firstFailed();
  secondGoesOn = secondGoesOn && second->write();
  bool madeFirst = false;
  bool madeSecond = false;
  if (!first.keep(&madeFirst)) return firstFailed();
  secondGoesOn = secondGoesOn && second->keep(&madeSecond);
  const std::vector<std::string> folders = foldersOf(first, secondGoesOn ? second : nullptr);
  // The names kept for the originals are durable before any rename: a
  // rename that a power cut kept without them would leave no original.
  if ((madeFirst || madeSecond) && !syncFolders(disk, folders)) {
    first.abandon(JobResult::kCannotBackUp, disk.lastError());
    return firstFailed();
  }
  if (termination.requested()) {
    first.abandon(JobResult::kInterrupted);
    return firstFailed();
  }
  if (!first.replace() && first.report().result != JobResult::kDoneByOtherRun) {
    return firstFailed();
  }
  // Once the first is replaced, a request to end waits for the second,
  // which is short.
  secondGoesOn = secondGoesOn && second->replace();
  // A folder sync that fails leaves each name as before or after its
  // rename, both whole: there is nothing more a run could do about it.
  syncFolders(disk, folders);
  // A kept name whose removal a power cut undoes is one the next run
  // removes, as its bytes prove it: no sync is owed to it.
  bool removedFirst = false;
  bool removedSecond = false;
  first.confirm(&removedFirst);
  if (secondGoesOn) second->confirm(&removedSecond);
}

}  // namespace brennick
