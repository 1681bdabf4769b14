// The label list phase of a run: rewrites "labels.txt" in the current
// directory through the working file "outlabels2.txt" and puts the result in
// its place, unless the list is already in version-40 form.
#ifndef BRENNICK_LABELS_LABEL_PHASE_H_
#define BRENNICK_LABELS_LABEL_PHASE_H_

#include <optional>
#include <string>
#include <vector>

#include "io/working_file.h"

namespace brennick {

struct LabelPhaseOptions {
  std::string scenarioFileName;          // the scenario just converted,
  std::optional<FileIdentity> scenario;  // which is never read as a list
  bool keepOriginal = false;             // back the list up as "<list>.v44"
};

// The name of the list, as found, when it would be rewritten and a file
// has the name of its backup already; checked before a run with backups
// touches anything.
std::optional<std::string> listWithBackupInTheWay(Disk& disk);

// The result is kInputMissing when there is no list (also when the list is
// the scenario itself by its name), kNotNeeded when it is already
// converted.
JobReport rewriteLabelList(const LabelPhaseOptions& options, Disk& disk, Termination& termination);

}  // namespace brennick

#endif  // BRENNICK_LABELS_LABEL_PHASE_H_
