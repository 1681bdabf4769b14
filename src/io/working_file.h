// The working-file protocol, one for every file the tool rewrites: a worker
// writes the new contents of a user's file into a working file beside it,
// and only a complete, synced copy is then written over the user's file.
//
// Whatever happens, also when the run is cut off or the power fails at any
// point, the user is left with either their original file, or the complete
// new one, or the complete new one in the working file; and the next run
// tells by the bytes which of these it finds and finishes the job (see
// leftover.h). To keep that promise against other programs, other runs
// and planted links, every file is judged by its open handle, never by its
// name alone, and a run writes only a working file it made itself:
//
//   check     open the input (links followed, no waiting; regular only);
//             look at what has the working file's name: an empty one is
//             removed, one that holds data is judged by its bytes; make
//             the working file anew and lock it; let the worker recognise
//             the input; open the input for writing too, refuse other
//             names of it, claim the backup's name
//   work      the worker writes the working file, complete and synced
//   back up   (on request) the input's bytes into its backup, synced
//   replace   the input's name still names the file read, which nobody
//             changed since; the working file's name still names the
//             run's own; room is there; write, cut, sync; remove the
//             working file
//
// Nothing is written to an input before its working file is complete, and
// a working file is removed only while its input is whole.
#ifndef BRENNICK_IO_WORKING_FILE_H_
#define BRENNICK_IO_WORKING_FILE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/leftover.h"
#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

// A backup of a file is named as the file with this behind its name, so
// that no later run takes it for a scenario or a list.
constexpr char kBackupExtension[] = ".v44";

enum class Need { kNeeded, kNotNeeded, kReadFailed };
enum class Recognition { kRecognised, kRejected, kReadFailed };
enum class WorkOutcome { kDone, kReadFailed, kWriteFailed };

// Converts one kind of file. The job hands it the files, which outlive the
// work; the worker reads and writes them, and never names one.
class Worker : public LeftoverJudge {
 public:
  // Whether `input` needs the work at all: kNotNeeded when it already is in
  // its new form.
  virtual Need needsWork(ReadableFile& input) = 0;

  // Takes `input` and `output`, an empty file, and tells whether the input
  // is one the worker converts. Writes nothing.
  virtual Recognition recognise(ReadableFile& input, WritableFile& output) = 0;

  // After kRecognised: whether the rejected input is in its new form
  // already (a scenario of the target version).
  virtual bool isConverted(ReadableFile& input) = 0;

  // After kRecognised: writes the new contents into the output, complete
  // and synced. `stop` is asked between steps; once it says so, the work
  // ends as a failed write.
  virtual WorkOutcome work(const std::function<bool()>& stop) = 0;
};

struct Job {
  // Opened in any letter case where the exact name is not there.
  std::string inputName;
  std::string workingName;
  // Whether a copy of the input is kept beside it, named as the input is
  // stored, with kBackupExtension behind.
  bool keepsBackup = false;
  // The files of the run that this job's files must not be, and their
  // names: an input that may be one of them by its name is none.
  std::vector<FileIdentity> otherFiles;
  std::vector<std::string> otherNames;
  // Whether another file of the folder may be the one a working file left
  // by an earlier run belongs to.
  bool othersMayOwnLeftovers = false;
  // Whether the working file is made before the input is recognised, so
  // that it stays, empty, after an input the worker does not take.
  bool madeBeforeRecognising = false;
  // Only to finish what an earlier run began: without a working file that
  // holds data, the job ends with kNothingToFinish.
  bool onlyFinishing = false;
  // Inputs this invocation has rewritten or found converted already: they
  // are left as they are (kNotNeeded).
  std::vector<FileIdentity> leftAlone;
  // Whether the replace empties the input before the new contents go in,
  // so that one cut off leaves a beginning of them and nothing else (for a
  // small text whose tear could not be told from an edit otherwise).
  bool replacesFromEmpty = false;
  // Told once when the job waits for another run to release its working
  // file.
  std::function<void()> onWait;
};

enum class JobResult {
  kDone,                 // the input holds the new contents; no working file
  kNotNeeded,            // the input is in its new form; nothing touched
  kNothingToFinish,      // onlyFinishing, and nothing to finish
  kInputMissing,         // nothing of the input's name
  kInputAmbiguous,       // only names that differ from it in letter case
  kInputUnusable,        // cannot be opened, or no regular file
  kInputIsDevice,        // a name the system keeps for a device
  kInputInUse,           // held open by another program
  kInputIsBackup,        // a backup's name; nothing touched
  kInputIsOtherFile,     // the input is one of `otherFiles`
  kInputIsWorkingFile,   // the input is the working file (name or link)
  kCannotClaim,          // the working file cannot be made or used
  kWorkingFileNotOwned,  // another user's file has the working file's name
  kLeftoverOfOtherFile,  // left by a run on another file, which is named
  kLeftoverComplete,     // left by an earlier run, complete, matches nothing
  kLeftoverUnseen,       // the same, in a folder that cannot be listed
  kLeftoverIncomplete,   // left by an earlier run, proves nothing
  kRejected,             // not an input the worker takes; the empty working file stays
  kAlreadyConverted,     // the same, for an input in its new form already
  kReadOnly,             // the input cannot be written; nothing changed
  kHasOtherNames,        // hard links, without a backup; nothing changed
  kBackupExists,         // nothing touched
  kCannotBackUp,         // input unchanged, no working file, no backup
  kReadFailed,           // input unchanged, no working file
  kWriteFailed,          // input unchanged, no working file
  kInputChanged,         // changed by another program; unchanged since
  kWorkingFileTaken,     // another run took the working file; input unchanged
  kInterrupted,          // input unchanged, no working file
  kReplaceFailed,        // input unchanged, no working file
  kReplaceDamaged,       // input damaged; the new contents in the working file
  kRemoveFailed,         // input replaced; the working file stays beside it
  kLastResult = kRemoveFailed,
};

struct JobReport {
  JobResult result = JobResult::kDone;
  std::string inputName;              // the name the input was found by
  std::string backupName;             // the name its backup has or would have
  std::optional<FileIdentity> input;  // the file opened as the input
  std::vector<std::string> variants;  // kInputAmbiguous: the names found
  std::string leftoverOwner;          // kLeftoverOfOtherFile: the file named
  // The job finished what an earlier run began.
  bool finishedEarlierRun = false;
  // A working file that the job had to remove could not be removed.
  bool workingFileLeft = false;
};

// The regular files of the current folder that a working file left by an
// earlier run may belong to, besides the input: neither the working file
// nor a backup by their names, nor the input by its identity. Nothing when
// the folder cannot be listed.
std::optional<std::vector<OtherFile>> otherFilesOf(Disk& disk, const std::string& workingName,
                                                   const std::string& inputName,
                                                   const FileIdentity& input);

// The result that tells a working file the decision could not prove.
JobResult unprovenResult(const Leftover& found);

// One job through the protocol's steps, each called once and in order:
// check, work, backUp, replace. A step returns false when the job has
// ended; report() then tells how. A job that ends before its replace has
// undone what it made, and so does abandon().
class WorkingFileJob {
 public:
  WorkingFileJob(Job job, Worker& worker, Disk& disk, Termination& termination);
  ~WorkingFileJob();
  WorkingFileJob(const WorkingFileJob&) = delete;
  WorkingFileJob& operator=(const WorkingFileJob&) = delete;

  bool check();
  bool work();
  bool backUp();
  // Once begun, the replace runs to its end.
  bool replace();

  // Ends a job before its replace with `result`, undoing what it made.
  void abandon(JobResult result);

  // After kRejected or kAlreadyConverted: removes the empty working file
  // that stays after an input the worker does not take.
  bool discardWorkingFile();

  const JobReport& report() const;

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

}  // namespace brennick

#endif  // BRENNICK_IO_WORKING_FILE_H_
