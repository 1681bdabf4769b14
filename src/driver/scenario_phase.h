// The scenario phase of a run: converts the scenario file in the current
// directory through the working file "out.scn" and puts the result in its
// place.
#ifndef BRENNICK_DRIVER_SCENARIO_PHASE_H_
#define BRENNICK_DRIVER_SCENARIO_PHASE_H_

#include <functional>
#include <memory>
#include <string>

#include "io/working_file.h"

namespace brennick {

constexpr char kScenarioWorkingFile[] = "out.scn";

// The converter's knowledge of the format, as the protocol asks for it.
std::unique_ptr<Worker> makeScenarioWorker();

// The scenario's job. With `keepOriginal`, the scenario's original bytes
// are kept beside it.
Job scenarioJob(const std::string& fileName, bool keepOriginal, std::function<void()> onWait);

}  // namespace brennick

#endif  // BRENNICK_DRIVER_SCENARIO_PHASE_H_
