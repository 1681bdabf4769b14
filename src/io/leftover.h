// What a working file left by an earlier run is, decided by its bytes.
//
// The work and the replace are deterministic, so every state a run that
// was cut off can leave shows in the files themselves:
//
//   1  the working file is the beginning of (or all of) the input's new
//      contents: the run stopped before its replace
//   2  the input is the working file, and that is new contents: the
//      replace finished, the removal of the working file did not
//   3  the input is a replace by the working file cut off on the way
//   4  none of these can be proven: only the user can tell
//
// Another file of the folder may be the one the working file belongs to (a
// copy of the input, another scenario): it is looked at too, so that a
// working file is never taken for the input's when it is another file's
// only complete copy.
#ifndef BRENNICK_IO_LEFTOVER_H_
#define BRENNICK_IO_LEFTOVER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/comparison.h"
#include "platform/disk.h"

namespace brennick {

// What a worker knows of its format, as the decision needs it.
class LeftoverJudge {
 public:
  virtual ~LeftoverJudge() = default;

  // How the new contents of `input` compare with `file`.
  virtual Match compare(ReadableFile& input, ReadableFile& file) = 0;

  // Whether `input` is a replace by `working` cut off on the way; with
  // `original`, the input's original as kept beside it, which must prove
  // it. Nothing when a read failed.
  virtual std::optional<bool> isTornBy(ReadableFile& input, ReadableFile& working,
                                       ReadableFile* original) = 0;

  // Whether `file` is complete new contents of some input, as far as its
  // own bytes tell.
  virtual bool isComplete(ReadableFile& file) = 0;
};

enum class LeftoverKind {
  kBeforeReplace,  // 1
  kReplaced,       // 2
  kTornReplace,    // 3
  kUnproven,       // 4
  kReadFailed,
};

struct Leftover {
  LeftoverKind kind = LeftoverKind::kUnproven;
  // kUnproven: the one other file of the folder it belongs to, if there is
  // exactly one; and whether it is complete new contents at all.
  std::string belongsTo;
  bool complete = false;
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

// Decides what `working` is for `input`. `original` is the input's kept
// original, if there is one; `others` lists the folder's other files,
// asked for only when the decision needs them.
Leftover judgeLeftover(LeftoverJudge& judge, ReadableFile& input, ReadableFile& working,
                       ReadableFile* original, const OtherFiles& others);

}  // namespace brennick

#endif  // BRENNICK_IO_LEFTOVER_H_
