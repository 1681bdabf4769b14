// The working-file protocol, one for every file the tool rewrites: a worker
// writes the new contents of a user's file into a working file beside it,
// and only a complete, synced copy is then written over the user's file.
//
// Whatever happens, also when the run is cut off or the power fails at any
// point, the user is left with either their original file, or the complete
// new one, or the complete new one in the working file with a result that
// says so. To keep that promise against other programs and planted links,
// every file is judged by its open handle, never by its name alone:
//
//   open the input           following links, without waiting; regular only
//   claim the working file   no link followed, nothing emptied: a regular
//                            file of one link, ours, not an input, and empty
//   back the input up        (on request) a new file, complete and synced
//   work                     the worker reads the input, writes the working file
//   replace                  reopen the input, check it is the file read and
//                            unchanged, reserve room, write, cut, sync
//   remove                   the working file
//
// A termination request held by the caller stops the job before the replace
// begins; once it has begun, the job runs to its end.
#ifndef BRENNICK_IO_WORKING_FILE_H_
#define BRENNICK_IO_WORKING_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

// A backup of a file is named as the file with this behind its name, so
// that no later run takes it for a scenario or a list.
constexpr char kBackupExtension[] = ".v44";

// What a worker made of its input.
enum class WorkOutcome {
  kDone,
  kRejected,     // not an input the worker can convert
  kReadFailed,   // reading the input failed, or it ended early
  kWriteFailed,  // writing, syncing or closing the working file failed
};

class Worker {
 public:
  virtual ~Worker() = default;

  // Whether the input needs the work at all. `input` stands at its start;
  // where it is left does not matter.
  virtual bool needsWork(ReadableFile& /*input*/) { return true; }

  // Reads `input` from its start, writes the new contents to `output`, an
  // empty file, and closes both.
  virtual WorkOutcome work(std::unique_ptr<ReadableFile> input,
                           std::unique_ptr<WritableFile> output) = 0;
};

struct Job {
  // Opened in any letter case where the exact name is not there.
  std::string inputName;
  std::string workingName;
  // Whether a copy of the input is kept beside it, named as the input is
  // found, with kBackupExtension behind.
  bool keepsBackup = false;
  // Files of the run that this job's files must not be.
  std::vector<FileIdentity> otherFiles;
};

enum class JobResult {
  kDone,                  // the input holds the new contents; no working file
  kNotNeeded,             // the worker found nothing to do; nothing touched
  kInputMissing,          // nothing of the input's name
  kInputAmbiguous,        // only names that differ from it in letter case
  kInputUnusable,         // cannot be opened, or no regular file
  kInputIsDevice,         // a name the system keeps for a device
  kInputInUse,            // held open by another program
  kInputIsOtherFile,      // the input is one of `otherFiles`
  kInputIsWorkingFile,    // the input is the working file (name or link)
  kCannotClaim,           // the working file cannot be created or used
  kWorkingFileHoldsData,  // left from an earlier run; nothing touched
  kBackupExists,          // nothing touched
  kCannotBackUp,          // input unchanged, no working file, no backup
  kRejected,              // input unchanged; the empty working file stays
  kReadFailed,            // input unchanged, no working file
  kWriteFailed,           // input unchanged, no working file
  kInputChanged,          // changed by another program; unchanged since
  kInterrupted,           // input unchanged, no working file
  kReplaceFailed,         // input unchanged; the new contents in the working file
  kReplaceDamaged,        // input damaged; the new contents in the working file
  kRemoveFailed,          // input replaced; the working file stays beside it
  kLastResult = kRemoveFailed,
};

struct JobReport {
  JobResult result = JobResult::kDone;
  std::string inputName;              // the name the input was found by
  std::optional<FileIdentity> input;  // the file opened as the input
  std::vector<std::string> variants;  // with kInputAmbiguous: the names found
};

JobReport runJob(const Job& job, Worker& worker, Disk& disk, Termination& termination);

}  // namespace brennick

#endif  // BRENNICK_IO_WORKING_FILE_H_
