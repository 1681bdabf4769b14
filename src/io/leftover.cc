#include "io/leftover.h"

namespace brennick {
namespace {

// One answer about one file: true, false, or it could not be read.
enum class Answer { kYes, kNo, kUnreadable };

Answer answer(std::optional<bool> value) {
  if (!value) return Answer::kUnreadable;
  return *value ? Answer::kYes : Answer::kNo;
}

// Whether `working` holds the beginning of the new contents of `input`.
Answer isStale(LeftoverJudge& judge, ReadableFile& input, ReadableFile& working) {
  switch (judge.compare(input, working)) {
    case Match::kEqual:
    case Match::kPrefix:
      return Answer::kYes;
    case Match::kReadFailed:
      return Answer::kUnreadable;
    case Match::kDiffers:
    case Match::kNotRecognised:
      break;
  }
  return Answer::kNo;
}

// Whether `file` is a whole copy of `working`.
Answer isCopy(ReadableFile& file, ReadableFile& working) {
  return answer(sameFrom(file, working, 0));
}

// Whether the replace of `input` by `working` finished: the input is a
// copy of new contents (a copy of anything else proves no replace).
Answer isReplaced(LeftoverJudge& judge, ReadableFile& input, ReadableFile& working) {
  const Answer copy = isCopy(input, working);
  return copy == Answer::kYes && !judge.isComplete(working) ? Answer::kNo : copy;
}

// Whether `input` passes any of the first three cases.
// The cheaper tests first, each only while the earlier ones say no.
Answer belongs(LeftoverJudge& judge, ReadableFile& input, ReadableFile& working) {
  const Answer replaced = isReplaced(judge, input, working);
  if (replaced == Answer::kYes) return replaced;
  const Answer stale = isStale(judge, input, working);
  if (stale == Answer::kYes) return stale;
  const Answer torn = answer(judge.isTornBy(input, working, nullptr));
  if (torn == Answer::kYes) return torn;
  for (const Answer a : {replaced, stale, torn}) {
    if (a == Answer::kUnreadable) return a;
  }
  return Answer::kNo;
}

using Folder = std::optional<std::vector<OtherFile>>;

// The other files that `working` may have torn: those it tore, and those
// that could not be read or seen, which might be such a file.
struct TornOthers {
  std::vector<std::string> torn;
  bool unreadable = false;
  bool any() const { return unreadable || !torn.empty(); }
};

TornOthers tornOthers(LeftoverJudge& judge, Folder& others, ReadableFile& working) {
  TornOthers found;
  // A folder that cannot be listed (one that may be written but not read)
  // shows no other file. Cases 1 and 3 then go on: the working file is
  // proven to be the input's new contents, so a copy of the input that the
  // working file might have torn, unseen, loses nothing that the input
  // cannot give again; refusing would leave every cut-off run in such a
  // folder to the user.
  if (!others) return found;
  for (OtherFile& other : *others) {
    // A whole copy of the working file was not torn by it.
    const Answer copy = isCopy(*other.file, working);
    if (copy == Answer::kYes) continue;
    const Answer torn =
        copy == Answer::kUnreadable ? copy : answer(judge.isTornBy(*other.file, working, nullptr));
    if (torn == Answer::kYes) found.torn.push_back(other.name);
    if (torn == Answer::kUnreadable) found.unreadable = true;
  }
  return found;
}

// The one file a message may name: the only one that passes, with none
// that might and could not be read.
std::string onlyOne(const std::vector<std::string>& names, bool unreadable) {
  return names.size() == 1 && !unreadable ? names.front() : "";
}

Leftover unproven(LeftoverJudge& judge, Folder& others, ReadableFile& working,
                  const TornOthers& torn) {
  Leftover leftover;
  leftover.complete = judge.isComplete(working);
  leftover.folderUnseen = leftover.complete && !others;
  // A file the working file tore needs it most.
  if (torn.any()) {
    leftover.belongsTo = onlyOne(torn.torn, torn.unreadable);
    return leftover;
  }
  // Unseen, any file of the folder may be the one.
  if (!others) return leftover;
  std::vector<std::string> owners;
  bool unreadable = false;
  for (OtherFile& other : *others) {
    const Answer a = belongs(judge, *other.file, working);
    if (a == Answer::kYes) owners.push_back(other.name);
    unreadable = unreadable || a == Answer::kUnreadable;
  }
  leftover.belongsTo = onlyOne(owners, unreadable);
  return leftover;
}

}  // namespace

Leftover judgeLeftover(LeftoverJudge& judge, ReadableFile& input, ReadableFile& working,
                       ReadableFile* original, const OtherFiles& others) {
  std::optional<Folder> folder;
  auto otherFiles = [&]() -> Folder& {
    if (!folder) folder = others();
    return *folder;
  };

  const Answer replaced = isReplaced(judge, input, working);
  const Answer stale = replaced == Answer::kYes ? Answer::kNo : isStale(judge, input, working);
  const Answer torn = replaced == Answer::kYes || stale == Answer::kYes
                          ? Answer::kNo
                          : answer(judge.isTornBy(input, working, original));
  for (const Answer a : {replaced, stale, torn}) {
    if (a == Answer::kUnreadable) return {LeftoverKind::kReadFailed, "", false};
  }
  if (replaced == Answer::kYes) return {LeftoverKind::kReplaced, "", true};

  // Cases 1 and 3 hold only when no other file was torn by the working
  // file: then it is that file's only complete copy.
  if (stale == Answer::kYes || torn == Answer::kYes) {
    const TornOthers tornElsewhere = tornOthers(judge, otherFiles(), working);
    if (!tornElsewhere.any()) {
      return {stale == Answer::kYes ? LeftoverKind::kBeforeReplace : LeftoverKind::kTornReplace, "",
              true};
    }
    Leftover leftover = unproven(judge, otherFiles(), working, tornElsewhere);
    if (torn == Answer::kYes) leftover.belongsTo.clear();
    return leftover;
  }
  Leftover leftover = unproven(judge, otherFiles(), working, TornOthers{});
  // An input that the working file tore, as far as its own bytes tell (a
  // kept original may disprove it), needs it as much as any other file.
  if (!leftover.belongsTo.empty() &&
      answer(judge.isTornBy(input, working, nullptr)) != Answer::kNo) {
    leftover.belongsTo.clear();
  }
  return leftover;
}

}  // namespace brennick
