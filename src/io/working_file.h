// The working-file protocol, one for every file the tool rewrites: a worker
// writes the new contents of a user's file into a working file beside it,
// and only a complete, synced working file then takes the user's file's
// place, by a rename. No byte is ever written into a user's file.
//
// Whatever happens, also when the run is cut off or the power fails at any
// point, the user's file is whole under its name (the original or the new
// contents), or, where renames are not atomic, whole under the name the
// replace keeps it under while the new contents stand whole in the working
// file; and the next run tells by the bytes which of these it finds and
// finishes the job (see leftover.h). Every file is judged by its open
// handle, and where handles prove nothing (FUSE, network file systems) by
// reading it back by name; a run writes only a working file it made itself:
//
//   prepare   open the input; look at what has the working file's name: an
//             empty one is removed, one that holds data is judged by its
//             bytes; make the working file anew and lock it; let the worker
//             recognise the input; prove the input may be written; give the
//             working file the input's owner, group, access list and
//             attributes
//   write     the worker writes the working file, complete and synced
//   keep      (with -k, or where a replace must prove itself) a second
//             name for the original, made durable with its folder
//   replace   the input's name still names the file read, which nobody
//             changed since; the working file's name still names the run's
//             own; the working file is renamed over the input
//   confirm   (after the folder sync) where handles prove nothing, the
//             input's name is read back; the second name goes unless it is
//             the backup
#ifndef BRENNICK_IO_WORKING_FILE_H_
#define BRENNICK_IO_WORKING_FILE_H_

#include <memory>

#include "io/job.h"
#include "platform/disk.h"
#include "platform/termination.h"

namespace brennick {

struct JobState;

// One job through the protocol's steps, each called once and in order:
// prepare, write, keep, replace, confirm. A step returns false when the
// job has ended; report() then tells how. A job that ends before its
// replace has undone what it made, and so does abandon().
class WorkingFileJob {
 public:
  WorkingFileJob(Job job, Worker& worker, Disk& disk, Termination& termination);
  ~WorkingFileJob();
  WorkingFileJob(const WorkingFileJob&) = delete;
  WorkingFileJob& operator=(const WorkingFileJob&) = delete;

  // What a run would do, changing nothing: kReady, kWouldFinish, or the
  // result a run would end with before it writes anything.
  void inspect();

  bool prepare();
  bool write();
  // Whether it made a name that the folder's sync must make durable before
  // the replace.
  bool keep(bool* madeName);
  // Once begun, the replace runs to its end.
  bool replace();
  // After the folder's sync; whether it removed a name.
  bool confirm(bool* removedName);

  // Ends a job before its replace with `result`, undoing what it made.
  void abandon(JobResult result, int reasonCode = 0);

  // After kRejected or kAlreadyConverted: removes the empty working file
  // that stays after an input the worker does not take.
  bool discardWorkingFile();

  // The folder the job's files are in ("" for the current one).
  const std::string& folder() const;

  const JobReport& report() const;

 private:
  // The job as it was given, for a start over.
  const Job job_;
  std::unique_ptr<JobState> state_;
};

}  // namespace brennick

#endif  // BRENNICK_IO_WORKING_FILE_H_
