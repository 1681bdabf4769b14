// The scenario phase of a run: converts the scenario file in the current
// directory through the working file "out.scn" and puts the result in its
// place.
#ifndef BRENNICK_DRIVER_SCENARIO_PHASE_H_
#define BRENNICK_DRIVER_SCENARIO_PHASE_H_

#include <string>

#include "platform/disk.h"
#include "scenario/scenario_converter.h"

namespace brennick {

extern const char kScenarioWorkingFile[];  // "out.scn"

enum class ScenarioError {
  kNone,
  kNotFound,       // the scenario file cannot be opened
  kIsWorkingFile,  // the scenario file is "out.scn" itself
  kCannotCreate,   // "out.scn" cannot be created
  kNotAScenario,   // not a version-44 scenario; an empty "out.scn" stays
  kReadFailed,     // scenario unchanged, "out.scn" removed
  kWriteFailed,    // scenario unchanged, "out.scn" removed
  kReplaceFailed,  // the converted scenario is kept in "out.scn"
  kRemoveFailed,   // the scenario is converted, but "out.scn" stays beside it
};

// After any error other than kReplaceFailed and kRemoveFailed the scenario
// file is unchanged; after kNone and kRemoveFailed it holds the complete
// converted scenario, and after kNone "out.scn" is gone.
// `converter` must be fresh: constructed and never attached.
ScenarioError convertScenarioFile(const std::string& fileName, ScenarioConverter& converter,
                                  Disk& disk);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_SCENARIO_PHASE_H_
