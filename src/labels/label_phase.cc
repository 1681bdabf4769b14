#include "labels/label_phase.h"

#include <memory>
#include <string>

#include "labels/label_format.h"
#include "labels/label_rewriter.h"

namespace brennick {

namespace fmt = label_format;

LabelPhaseResult rewriteLabelList(Disk& disk) {
  std::unique_ptr<ReadableFile> list = disk.openForReading(fmt::kLabelListName);
  if (list == nullptr) return LabelPhaseResult::kNoList;
  // Creating the working file would empty the list itself.
  if (disk.sameFile(fmt::kLabelListName, fmt::kWorkingLabelFileName)) {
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
  disk.removeFile(fmt::kWorkingLabelFileName);
  return LabelPhaseResult::kRewritten;
}

}  // namespace brennick
