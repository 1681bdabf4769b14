// The scenario phase of a run: converts the scenario file in the current
// directory through the working file "out.scn" and puts the result in its
// place.
#ifndef BRENNICK_DRIVER_SCENARIO_PHASE_H_
#define BRENNICK_DRIVER_SCENARIO_PHASE_H_

#include <string>

#include "io/working_file.h"
#include "scenario/scenario_converter.h"

namespace brennick {

constexpr char kScenarioWorkingFile[] = "out.scn";

// `converter` must be fresh: constructed and never attached. With
// `keepOriginal`, the scenario's original bytes are kept beside it.
JobReport convertScenarioFile(const std::string& fileName, bool keepOriginal,
                              ScenarioConverter& converter, Disk& disk, Termination& termination);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_SCENARIO_PHASE_H_
