// The steps of one job (io/working_file.h), each over the job's state. Each
// returns kDone when the job goes on, and otherwise the result it ends with.
#ifndef BRENNICK_IO_STEPS_H_
#define BRENNICK_IO_STEPS_H_

#include <optional>
#include <string>

#include "io/job_state.h"

namespace brennick {

// Opens the input (or, where its name is empty after a replace cut off,
// the original under the name the replace kept it) and learns what the
// worker needs of it.
JobResult openInput(JobState& state, Need* need);

// Looks at what has the working file's name and takes it: an empty one is
// removed (unless `inspecting`), one that holds data is decided by its
// bytes and finished, removed or refused. kDone leaves the job either with
// the adopted working file or with none yet.
JobResult claimWorkingFile(JobState& state, Need need, bool inspecting);

// Makes the job's own working file, empty and locked; where another run
// made one in between, claims that as claimWorkingFile() does.
JobResult makeWorkingFile(JobState& state, Need need);

// Looks at an original left under the kept name by a replace cut off: one
// that is the job's own goes; anything else stays, and refuses the job
// only where the replace needs the name.
JobResult settleKeptName(JobState& state, bool inspecting);

// Looks at a backup already under the backup's name (with -k): one that is
// the job's own is taken or removed, anything else refuses the job.
JobResult settleBackupName(JobState& state, bool inspecting);

// A name made or removed for the input's own file changes its change time,
// and nothing else: the facts the job holds the input to are taken again.
JobResult retakeFacts(JobState& state);

// What the facts of an input must still say for it to count as unchanged.
bool sameState(const FileFacts& a, const FileFacts& b);

// What the input's name holds now; none when it holds nothing or cannot
// be looked at.
std::optional<FileIdentity> inputIdentityByName(JobState& state);

// Whether the input's name still names the file the job read (`named`,
// the identity of what the name holds) and that file's handle tells no
// change since (`now`): nothing taken, renamed over or written.
bool isInputAsFound(const JobState& state, const std::optional<FileIdentity>& named,
                    const std::optional<FileFacts>& now);

// Whether the input's name now names another file in the converted form:
// another run finished the job meanwhile, and a run started after it would
// find the input so.
bool replacedByConversion(JobState& state);

// Gives the original a second name where the replace must keep it.
JobResult keepOriginal(JobState& state, bool* madeName);

// Renames the working file over the input, once everything still is as
// the job found it.
JobResult replaceInput(JobState& state);

// After the folder's sync: proves the replace where handles prove nothing
// and removes the kept name unless it is the backup.
JobResult confirmReplace(JobState& state, bool* removedName);

// Removes the kept name, where it still holds the original (`proven`: a
// read-back showed it).
bool removeKeptName(JobState& state, bool proven);

// Removes `path` only while it names the file of `identity`; another file
// under it is not the job's, whose own is gone from it.
bool removeOwn(JobState& state, const std::string& path, const FileIdentity& identity);

// Whether `path` names the file of `identity`, not following a link.
bool namesFile(JobState& state, const std::string& path, const FileIdentity& identity);

// Whether everything a replace relies on must be proven by reading files
// back by name, and the original kept under a second name meanwhile.
inline bool isCareful(const FileSystemTraits& traits) {
  return !traits.handlesProveIdentity || !traits.atomicReplace;
}

}  // namespace brennick

#endif  // BRENNICK_IO_STEPS_H_
