#include "io/leftover.h"

namespace brennick {
namespace {

// One answer about one file: true, false, or it could not be read.
enum class Answer { kYes, kNo, kUnreadable };

Answer answer(std::optional<bool> value) {
  if (!value) return Answer::kUnreadable;
  return *value ? Answer::kYes : Answer::kNo;
}

// Whether `working` holds new contents of `input`, whole or begun.
Answer belongs(Worker& worker, ReadableFile& input, ReadableFile& working) {
  switch (worker.compare(input, working)) {
    case Match::kEqual:
    case Match::kPrefix:
    case Match::kPrefixThenZeros:
    case Match::kTornInPlace:
      return Answer::kYes;
    case Match::kReadFailed:
      return Answer::kUnreadable;
    case Match::kDiffers:
    case Match::kNotRecognised:
      break;
  }
  return Answer::kNo;
}

// The one file a message may name: the only one that passes, with none
// that might and could not be read.
std::string onlyOne(const std::vector<std::string>& names, bool unreadable) {
  return names.size() == 1 && !unreadable ? names.front() : "";
}

// The other files of the folder whose new contents the working file may
// hold, whole or begun; whether one could not be read, or the folder not
// be listed.
struct Claimants {
  std::vector<std::string> names;
  bool unreadable = false;
  bool unlisted = false;
  bool none() const { return names.empty() && !unreadable && !unlisted; }
};

// How many first bytes a file must share with the working file to be what
// an older version's copy back of it began over: such a copy changed a
// file from the first byte where the file and its new contents differ,
// for a scenario the version word after its first ten bytes at the latest.
constexpr uint64_t kCopyEvidence = 11;

// Whether `other` begins as the working file does, over kCopyEvidence bytes.
Answer beginsAlike(ReadableFile& other, ReadableFile& working) {
  const std::optional<uint64_t> agreed = firstDifference(other, working, 0, kCopyEvidence);
  if (!agreed) return Answer::kUnreadable;
  return *agreed >= kCopyEvidence ? Answer::kYes : Answer::kNo;
}

// `copies`: also the files that may hold an older version's copy back of
// the working file, cut off.
Claimants claimantsOf(Worker& worker, ReadableFile& working, const OtherFiles& others,
                      bool copies = false) {
  Claimants found;
  std::optional<std::vector<OtherFile>> files = others();
  found.unlisted = !files;
  if (!files) return found;
  for (OtherFile& other : *files) {
    Answer a = belongs(worker, *other.file, working);
    if (a == Answer::kNo && copies) a = beginsAlike(*other.file, working);
    if (a == Answer::kYes) found.names.push_back(other.name);
    found.unreadable = found.unreadable || a == Answer::kUnreadable;
  }
  return found;
}

Leftover unproven(Worker& worker, ReadableFile& working, bool equalsInput, const Claimants& by) {
  Leftover leftover;
  leftover.complete = worker.isComplete(working);
  leftover.equalsInput = equalsInput;
  leftover.folderUnseen = leftover.complete && by.unlisted;
  if (!by.unlisted) leftover.belongsTo = onlyOne(by.names, by.unreadable);
  return leftover;
}

}  // namespace

Leftover judgeLeftover(Worker& worker, ReadableFile& input, ReadableFile& working,
                       const OtherFiles& others) {
  switch (worker.compare(input, working)) {
    case Match::kEqual:
      return {LeftoverKind::kComplete, "", true, false, false};
    case Match::kPrefix:
    // Zeros where the write had not come yet hold nothing.
    case Match::kPrefixThenZeros:
      return {LeftoverKind::kBeginning, "", false, false, false};
    case Match::kTornInPlace: {
      // Old bytes where a power cut kept only some of the write's blocks
      // hold nothing either; but a length and a first block prove less
      // than a beginning does: another file of the folder that the working
      // file may hold the new contents of, or be the only whole copy of,
      // has as much claim to it.
      const Claimants by = claimantsOf(worker, working, others, true);
      if (by.none()) return {LeftoverKind::kBeginning, "", false, false, false};
      return unproven(worker, working, false, by);
    }
    case Match::kReadFailed:
      return {LeftoverKind::kReadFailed, "", false, false, false};
    case Match::kDiffers:
    case Match::kNotRecognised:
      break;
  }
  const Answer copy = answer(sameFrom(input, working, 0));
  if (copy == Answer::kUnreadable) return {LeftoverKind::kReadFailed, "", false, false, false};
  // A copy of anything but new contents proves no replace.
  if (copy == Answer::kYes && worker.isComplete(working)) {
    return {LeftoverKind::kReplaced, "", true, true, false};
  }
  return unproven(worker, working, copy == Answer::kYes, claimantsOf(worker, working, others));
}

}  // namespace brennick
