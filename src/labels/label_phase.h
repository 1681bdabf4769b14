// The label list phase of a run: rewrites "labels.txt" in the current
// directory through the working file "outlabels2.txt" and puts the result in
// its place, unless the list is already in version-40 form.
#ifndef BRENNICK_LABELS_LABEL_PHASE_H_
#define BRENNICK_LABELS_LABEL_PHASE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/working_file.h"

namespace brennick {

struct LabelPhaseOptions {
  std::string scenarioFileName;          // the scenario of the run,
  std::optional<FileIdentity> scenario;  // which is never read as a list
  bool keepOriginal = false;             // back the list up as "<list>.v44"
  // Only a rewrite that an earlier run began, and nothing else.
  bool onlyFinishing = false;
  // Lists this invocation rewrote or found converted: left as they are.
  std::vector<FileIdentity> handled;
  std::function<void()> onWait;
};

// The rewriter's knowledge of the list, as the protocol asks for it.
std::unique_ptr<Worker> makeLabelWorker();

// The list's job. Its result is kInputMissing when there is no list (also
// when the list may be the scenario itself by its name), kNotNeeded when
// it is already converted.
Job labelJob(const LabelPhaseOptions& options);

}  // namespace brennick

#endif  // BRENNICK_LABELS_LABEL_PHASE_H_
