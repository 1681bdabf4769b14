// What one job holds between its steps (io/working_file.h): the files it has
// open and what it knows of them. Shared by the steps' own files only.
#ifndef BRENNICK_IO_JOB_STATE_H_
#define BRENNICK_IO_JOB_STATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "io/folder_names.h"
#include "io/job.h"
#include "io/snapshot_file.h"
#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

// A file a job holds open, with its facts when they were last taken.
template <typename File>
struct Held {
  std::unique_ptr<File> file;
  FileFacts facts;
  explicit operator bool() const { return file != nullptr; }
};

// How a replace keeps the original reachable while it runs.
enum class Keeping {
  kNothing,       // a rename over it, and nothing to keep
  kLinked,        // a second name made by this job (the backup, or the
                  // kept name until the new contents are proven)
  kAlreadyThere,  // the backup, there before the job, already its own
  kRenamedAway,   // renamed to the kept name right before the replace
  kByPlatform,    // moved to the kept name by the platform's replace
};

struct JobState {
  JobState(Job j, Worker& w, Disk& d, Termination& t)
      : job(std::move(j)), worker(w), disk(d), termination(t) {}

  Job job;
  Worker& worker;
  Disk& disk;
  Termination& termination;
  JobReport report;

  std::string inputPath;    // the input as found, in its folder
  std::string targetPath;   // the name the new contents take: the stored spelling
  std::string workingPath;  // the working file
  std::string keptPath;     // where the original may be kept during the replace
  FileSystemTraits traits;

  Held<ReadableFile> input;  // the original, as read
  Held<WritableFile> working;
  std::unique_ptr<ChangeWatch> watch;
  // Where reading the input again stands for the watch, what it must find
  // right before the replace: a small input's bytes as first read, which
  // the worker reads, or a larger one's digest.
  std::unique_ptr<SnapshotFile> snapshot;
  std::optional<uint64_t> inputDigest;
  // The working file this job made, to be removed if the job ends early.
  std::optional<FileIdentity> made;
  // The working file holds all the new contents, from an earlier run.
  bool adopted = false;
  // The job removed a complete working file to write it anew (where the
  // file system orders none of its writes).
  bool rewriting = false;
  // The input's name is empty: a replace cut off between its renames, the
  // original under the kept name (`input` is that file).
  bool nameEmpty = false;
  Keeping keeping = Keeping::kNothing;
  // The input's handle was closed for a file system that renames no open
  // file: the original is read by name from then on.
  bool inputClosed = false;
  // The new contents could not be made durable under the input's name:
  // the kept name keeps the original.
  bool keptStays = false;
  bool finished = false;
  // The job waited for another run's working file: what that run did to
  // the input is seen only once it is done.
  bool waited = false;
  // The input changed while the job waited: the job starts over, as a run
  // started after the other would.
  bool startOver = false;

  // What the worker reads the input's bytes from: the snapshot where there
  // is one, else the input's handle.
  ReadableFile& content() {
    if (snapshot != nullptr) return *snapshot;
    return *input.file;
  }

  std::string path(const std::string& name) const { return disk.joinPath(job.folder, name); }

  // The names of `folder`, as the invocation lists them, or listed for
  // this job alone.
  FolderNames& namesOf(const std::string& folder) {
    if (job.namesOf) return job.namesOf(folder);
    return ownListings.of("", folder);
  }
  FolderListings ownListings{disk};

  // Where the replace keeps the original: the backup with -k, else a name
  // of the working file's.
  std::string keptName() const {
    return job.keepsBackup ? report.backupName : job.workingName + kBackupExtension;
  }

  // Records the system's reason for a failure of `code`.
  void because(int code) {
    if (report.reason.empty()) report.reason = disk.describeError(code);
  }

  // For a job that ends in failure without a reason of its own: the
  // system's reason of the last failed call on the files it holds, the
  // input's first, as the one most calls are made on.
  void explainEnd() {
    if (!report.reason.empty() || report.result == JobResult::kDone) return;
    if (input && input.file->lastError() != 0) return because(input.file->lastError());
    if (working && working.file->lastError() != 0) because(working.file->lastError());
  }
};

}  // namespace brennick

#endif  // BRENNICK_IO_JOB_STATE_H_
