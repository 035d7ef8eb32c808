// One run of the tool: the console dialogue from the menu to the end of the
// conversion, handed to the converter of the chosen mode.
#pragma once

#include "frontend/console.h"
#include "frontend/conversion_run.h"
#include "frontend/failure.h"
#include "frontend/modes.h"

namespace frontend {

// Runs the dialogue and the conversion on the console. Returns Failure::none
// after a completed conversion, with every file closed; otherwise the failure
// (its subject points into `run`), with the output discarded (an earlier file
// of its name untouched) and the sources left open.
RunOutcome run_conversion(const Console& console, ConversionRun& run);

} // namespace frontend
