// The five modes: the menu's keys and lines, the selector each key sets, and
// the converter a selector picks. The console's run and the browser's module
// both choose and run a conversion through these.
#pragma once

#include "convert/converters.h"
#include "frontend/conversion_run.h"
#include "frontend/failure.h"

namespace frontend {

struct MenuEntry {
    char key;
    const char* line;
    ModeSelector selector;
};

inline constexpr MenuEntry menu[] = {
    {'1', "1..Convert Mono 12-bit To 16-bit WAV\n", {0, 0, 0}},
    {'2', "2..Convert Mono 16-bit To 16-bit Stereo WAV (Duplicate)\n", {1, 1, 0}},
    {'3', "3..Convert Mono 16-bit To 16-bit Stereo WAV (L-only)\n", {1, 0, 0}},
    {'4', "4..Convert Mono 16-bit To 16-bit Stereo WAV (R-only)\n", {1, 0, 1}},
    {'5', "5..Convert Two Mono 16-bit To 16-bit Stereo WAV (L/R)\n", {1, 0, 2}},
};

// The mode selected by a menu key; false for a key that is not "1" to "5".
bool select_mode(char key, ModeSelector& selector);

// Whether the mode reads a second source (the two-source mode only).
bool wants_second_source(const ModeSelector& selector);

// The conversion a selector stands for.
convert::ConversionMode mode_of(const ModeSelector& selector);

// Runs the converter that the selector picks on the job.
convert::Failure convert_in_mode(const ModeSelector& selector, convert::ConversionJob& job);

// The run's failure for a converter's.
Failure failure_of(convert::Failure failure);

} // namespace frontend
