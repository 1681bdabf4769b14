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

Leftover unproven(Worker& worker, ReadableFile& working, bool equalsInput,
                  const OtherFiles& others) {
  Leftover leftover;
  leftover.complete = worker.isComplete(working);
  leftover.equalsInput = equalsInput;
  std::optional<std::vector<OtherFile>> files = others();
  leftover.folderUnseen = leftover.complete && !files;
  if (!files) return leftover;
  std::vector<std::string> owners;
  bool unreadable = false;
  for (OtherFile& other : *files) {
    const Answer a = belongs(worker, *other.file, working);
    if (a == Answer::kYes) owners.push_back(other.name);
    unreadable = unreadable || a == Answer::kUnreadable;
  }
  leftover.belongsTo = onlyOne(owners, unreadable);
  return leftover;
}

}  // namespace

Leftover judgeLeftover(Worker& worker, ReadableFile& input, ReadableFile& working,
                       const OtherFiles& others) {
  switch (worker.compare(input, working)) {
    case Match::kEqual:
      return {LeftoverKind::kComplete, "", true, false, false};
    case Match::kPrefix:
    // Zeros where the write had not come yet, or old bytes where a power
    // cut kept only some of its blocks, hold nothing.
    case Match::kPrefixThenZeros:
    case Match::kTornInPlace:
      return {LeftoverKind::kBeginning, "", false, false, false};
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
  return unproven(worker, working, copy == Answer::kYes, others);
}

}  // namespace brennick
