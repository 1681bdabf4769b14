// What a working file left by an earlier run is, decided by its bytes.
//
// The work is deterministic and a replace is a rename, so a run that was
// cut off leaves its input whole under its name or under the name the
// replace keeps it under, and its working file holding
//
//   a beginning of the input's new contents (zero bytes behind it where
//      the file system gave the file its length before its bytes), or all
//      of their length with their first block but other bytes further on
//      (blocks a power cut lost where the file system had given the file
//      its clusters already): the run stopped while writing; the file goes
//      and the work starts over
//   all of them: the run stopped before its rename; the file is put in
//      place as a new one would be
//   what the input now holds too: an older version's copy back finished
//      and its removal did not; the file goes
//
// Anything else proves nothing, and only the user can tell: another file
// of the folder it belongs to is named where there is exactly one.
#ifndef BRENNICK_IO_LEFTOVER_H_
#define BRENNICK_IO_LEFTOVER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/job.h"
#include "platform/disk.h"

namespace brennick {

enum class LeftoverKind {
  kBeginning,
  kComplete,
  kReplaced,
  kUnproven,
  kReadFailed,
};

struct Leftover {
  LeftoverKind kind = LeftoverKind::kUnproven;
  // kUnproven: the one other file of the folder it belongs to, if there is
  // exactly one; whether it is complete new contents at all; whether it
  // holds the very bytes of the input.
  std::string belongsTo;
  bool complete = false;
  bool equalsInput = false;
  // kUnproven: complete, and the folder could not be listed to look for
  // the file the working file belongs to.
  bool folderUnseen = false;
};

// The other files of the folder, opened for reading, each once.
struct OtherFile {
  std::string name;
  std::unique_ptr<ReadableFile> file;
};
// Nothing when the folder cannot be listed.
using OtherFiles = std::function<std::optional<std::vector<OtherFile>>()>;

// Decides what `working` is for `input`: the input's file, or where its
// name is empty the original that a replace keeps under another name.
// `others` lists the folder's other files, asked for only when the
// decision needs them.
Leftover judgeLeftover(Worker& worker, ReadableFile& input, ReadableFile& working,
                       const OtherFiles& others);

}  // namespace brennick

#endif  // BRENNICK_IO_LEFTOVER_H_
