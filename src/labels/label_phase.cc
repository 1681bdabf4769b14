#include "labels/label_phase.h"

#include <memory>
#include <string>

#include "labels/label_format.h"
#include "labels/label_rewriter.h"

namespace brennick {

namespace fmt = label_format;

LabelPhaseResult rewriteLabelList(const std::string& scenarioFileName, Disk& disk) {
  std::unique_ptr<ReadableFile> list = disk.openForReading(fmt::kLabelListName);
  if (list == nullptr) {
    // A list that is there but cannot be opened is a list left unrewritten,
    // not a missing one.
    return disk.sameFile(fmt::kLabelListName, fmt::kLabelListName)
               ? LabelPhaseResult::kRewriteFailed
               : LabelPhaseResult::kNoList;
  }
  // A scenario named like the list is no list beside a scenario.
  if (scenarioFileName == fmt::kLabelListName) return LabelPhaseResult::kNoList;
  // The list must not be the scenario under another name, and creating the
  // working file must empty neither of them.
  if (disk.sameFile(fmt::kLabelListName, scenarioFileName) ||
      disk.sameFile(fmt::kLabelListName, fmt::kWorkingLabelFileName) ||
      disk.sameFile(scenarioFileName, fmt::kWorkingLabelFileName)) {
    return LabelPhaseResult::kRewriteFailed;
  }
  // Opened as ".<separator>outlabels2.txt", copied and deleted by its bare
  // name: the same file in the current directory.
  const std::string workingPath = std::string(".") + nativeSeparator() + fmt::kWorkingLabelFileName;
  std::unique_ptr<WritableFile> working = disk.createForWriting(workingPath);
  if (working == nullptr) return LabelPhaseResult::kRewriteFailed;

  LabelRewriter rewriter;
  rewriter.attach(std::make_unique<TextReader>(std::make_unique<InputStream>(std::move(list))),
                  std::make_unique<TextWriter>(std::make_unique<OutputStream>(std::move(working))));
  rewriter.rewrite();
  rewriter.close();
  if (rewriter.failed()) {
    disk.removeFile(fmt::kWorkingLabelFileName);
    return LabelPhaseResult::kRewriteFailed;
  }
  if (!disk.copyFile(fmt::kWorkingLabelFileName, fmt::kLabelListName)) {
    return LabelPhaseResult::kReplaceFailed;
  }
  if (!disk.removeFile(fmt::kWorkingLabelFileName)) return LabelPhaseResult::kRemoveFailed;
  return LabelPhaseResult::kRewritten;
}

}  // namespace brennick
