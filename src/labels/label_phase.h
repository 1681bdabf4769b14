// The label list phase of a run: rewrites "labels.txt" in the current
// directory through the working file "outlabels2.txt" and puts the result in
// its place.
#ifndef BRENNICK_LABELS_LABEL_PHASE_H_
#define BRENNICK_LABELS_LABEL_PHASE_H_

#include <string>

#include "platform/disk.h"

namespace brennick {

enum class LabelPhaseResult {
  kRewritten,      // "labels.txt" replaced, "outlabels2.txt" gone
  kNoList,         // no "labels.txt"; nothing touched
  kRewriteFailed,  // "labels.txt" unchanged (also one that is there but cannot
                   // be opened), no "outlabels2.txt" made or left
  kReplaceFailed,  // the rewritten list is kept in "outlabels2.txt"
  kRemoveFailed,   // "labels.txt" rewritten, but "outlabels2.txt" stays
};

// `scenarioFileName` names the scenario just converted, which the phase never
// reads as a list nor writes as its working file.
LabelPhaseResult rewriteLabelList(const std::string& scenarioFileName, Disk& disk);

}  // namespace brennick

#endif  // BRENNICK_LABELS_LABEL_PHASE_H_
