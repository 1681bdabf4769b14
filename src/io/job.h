// One file that the tool rewrites, as the working-file protocol sees it:
// what the worker that converts it knows, what the caller asks for, and
// what came of it.
#ifndef BRENNICK_IO_JOB_H_
#define BRENNICK_IO_JOB_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/comparison.h"
#include "io/folder_names.h"
#include "platform/disk.h"

namespace brennick {

// A backup of a file is named as the file with this behind its name, so
// that no later run takes it for a scenario or a list. The name under which
// a replace keeps an original for a moment is the working file's with it.
constexpr char kBackupExtension[] = ".v44";

enum class Need {
  kNeeded,
  kNotNeeded,      // already in its new form
  kNothingToFind,  // the work would find nothing it needs (a list
                   // without a heap-size line): left as it is
  kReadFailed,
};
enum class Recognition { kRecognised, kRejected, kReadFailed };
enum class WorkOutcome { kDone, kReadFailed, kWriteFailed };

// Converts one kind of file. The job hands it the files, which outlive the
// work; the worker reads and writes them, and never names one.
class Worker {
 public:
  virtual ~Worker() = default;

  // Whether `input` needs the work at all.
  virtual Need needsWork(ReadableFile& input) = 0;

  // Takes `input` and `output`, an empty file, and tells whether the input
  // is one the worker converts. Writes nothing.
  virtual Recognition recognise(ReadableFile& input, WritableFile& output) = 0;

  // Whether `input` is in its new form already (a scenario of the target
  // version). Nothing when a read failed.
  virtual std::optional<bool> isConverted(ReadableFile& input) = 0;

  // After kRecognised: writes the new contents into the output, complete
  // and synced. `stop` is asked between steps; once it says so, the work
  // ends as a failed write.
  virtual WorkOutcome work(const std::function<bool()>& stop) = 0;

  // How the new contents of `input` compare with `file`.
  virtual Match compare(ReadableFile& input, ReadableFile& file) = 0;

  // Whether `file` is complete new contents of some input, as far as its
  // own bytes tell.
  virtual bool isComplete(ReadableFile& file) = 0;
};

struct Job {
  // The folder of the input and its working file: "" for the current one,
  // or the folder of the file a link leads to.
  std::string folder;
  // As derived from the argument; opened in any letter case where the
  // exact name is not there.
  std::string inputName;
  std::string workingName;
  // Whether the input's original is kept beside it, named as the input is
  // stored, with kBackupExtension behind.
  bool keepsBackup = false;
  // The files of the run that this job's files must not be, and their
  // names: an input that may be one of them by its name is none.
  std::vector<FileIdentity> otherFiles;
  std::vector<std::string> otherNames;
  // Whether another file of the folder may be the one a working file left
  // by an earlier run belongs to.
  bool othersMayOwnLeftovers = false;
  // Whether the input must be there (a scenario); a list that is not
  // there only means there is nothing to do.
  bool required = false;
  // Whether messages name the input as found (in another letter case, say)
  // rather than as asked for.
  bool namedAsFound = false;
  // Whether an input in its new form ends the job before a working file is
  // made: nothing is made or removed for it.
  bool convertedEndsJob = false;
  // Only to finish what an earlier run began: without a working file that
  // holds data, the job ends with kNothingToFinish.
  bool onlyFinishing = false;
  // Inputs this invocation has rewritten or found converted already: they
  // are left as they are (kNotNeeded).
  std::vector<FileIdentity> leftAlone;
  // The names of a folder ("" for the current one), listed at most once
  // per invocation.
  std::function<FolderNames&(const std::string& folder)> namesOf;
  // Told once when the job waits for another run.
  std::function<void()> onWait;
};

enum class JobResult {
  kDone,                  // the input holds the new contents; no working file
  kNotNeeded,             // the input is in its new form; nothing touched
  kNothingToFind,         // the work would find nothing it needs; left alone
  kNothingToFinish,       // onlyFinishing, and nothing to finish
  kReady,                 // inspected: a run would do the work
  kWouldFinish,           // inspected: a run would finish an earlier run's
  kDoneByOtherRun,        // another run put the same new contents in place
  kInputMissing,          // nothing of the input's name
  kInputAmbiguous,        // only names that differ from it in letter case
  kInputUnusable,         // cannot be opened, or no regular file
  kInputIsFolder,         // a folder
  kInputIsDevice,         // a name the system keeps for a device
  kInputInUse,            // held open by another program
  kInputIsBackup,         // a backup's name; nothing touched
  kInputIsOtherFile,      // the input is one of `otherFiles`
  kInputIsWorkingFile,    // the input is the working file (name or link)
  kInputGone,             // missing; the working file, complete, proves nothing
  kInputGoneIncomplete,   // missing; the working file is incomplete
  kCannotClaim,           // the working file cannot be made or used
  kCannotRemoveLeftover,  // what an earlier run left and must go cannot be removed
  kWorkingFileNotOwned,   // another user's file has the working file's name
  kWorkingFileBusy,       // another run is still writing the working file
  kLeftoverOfOtherFile,   // left by a run on another file, which is named
  kLeftoverComplete,      // left by an earlier run, complete, matches nothing
  kLeftoverUnseen,        // the same, in a folder that cannot be listed
  kLeftoverIncomplete,    // left by an earlier run, proves nothing
  kKeptOriginalLeft,      // the name a replace keeps an original under is
                          // taken by a file that proves nothing
  kRejected,              // not an input the worker takes; the empty working file stays
  kAlreadyConverted,      // the same, for an input in its new form already
  kReadOnly,              // the input cannot be written; nothing changed
  kOwnerRefused,          // another user's input, whose owner a new file cannot get
  kAccessRefused,         // its group or access list cannot be given exactly
  kBackupExists,          // nothing touched
  kCannotBackUp,          // input unchanged, no working file, no backup
  kReadFailed,            // input unchanged, no working file
  kWriteFailed,           // input unchanged, no working file
  kInputChanged,          // changed by another program; unchanged since
  kWorkingFileTaken,      // another run took the working file; input unchanged
  kInterrupted,           // input unchanged, no working file
  kReplaceFailed,         // input unchanged, no working file
  kReplacedWrong,         // the name holds what this run did not write; the
                          // original is under the kept name
  kReadBackFailed,        // replaced, but the name could not be read back to prove
                          // it: the original stays under the kept name
  kInputLost,             // the name is empty: the original is under the
                          // kept name, the new contents in the working file
  kRemoveFailed,          // input replaced; a working file stays beside it
  kLastResult = kRemoveFailed,
};

struct JobReport {
  JobResult result = JobResult::kDone;
  std::string inputName;               // the name the input was found by
  std::string backupName;              // the name its backup has or would have
  std::string keptName;                // where a replace keeps its original
  std::optional<FileIdentity> input;   // the file opened as the input
  std::optional<FileIdentity> output;  // kDone: the file that has its name now
  std::vector<std::string> variants;   // kInputAmbiguous: the names found
  std::string leftoverOwner;           // kLeftoverOfOtherFile: the file named
  std::string undeleted;               // kRemoveFailed: the file that stays
  // The system's own words for the failure that ended the job, if one did.
  std::string reason;
  // kNotNeeded: the invocation handled the input already.
  bool handledBefore = false;
  // The job finished what an earlier run began.
  bool finishedEarlierRun = false;
  // The input had other names, which keep its original.
  bool hadOtherNames = false;
  // kInputChanged: the input's name came to name another file, in its new
  // form, while the job worked, before any rename of its own.
  bool replacedMeanwhile = false;
  // A working file that the job had to remove could not be removed.
  bool workingFileLeft = false;
  // kCannotClaim: what has the working file's name is no plain file of one
  // name (a link, a folder, a FIFO, a hard link): no run made it.
  bool workingNotPlain = false;
};

}  // namespace brennick

#endif  // BRENNICK_IO_JOB_H_
