// The converter entries, one per kind of conversion. Each measures its
// sources, writes the header and the samples, and closes every file of the
// run. On a failure it returns at once and leaves the files as they are, for
// the caller's abnormal stop.
#pragma once

#include "frontend/conversion_run.h"
#include "frontend/failure.h"

namespace convert {

// Words per read: the mono converter works in place in one 32768-byte buffer;
// the stereo converters read 16384 bytes per source and write 32768.
inline constexpr std::size_t mono_block_samples = 16384;
inline constexpr std::size_t stereo_block_samples = 8192;

// Mono 12-bit source to 16-bit mono WAV.
frontend::Failure convert_mono12(frontend::ConversionRun& run);

// Mono source to stereo WAV by the mode's frame rule (duplicate, left only,
// right only).
frontend::Failure expand_mono_to_stereo(frontend::ConversionRun& run,
                                        frontend::ConversionMode mode);

// Two mono sources to one stereo WAV, the first left and the second right. The
// output has as many frames as the longer source has words; the shorter
// source's channel is silent past its end.
frontend::Failure interleave_two_mono(frontend::ConversionRun& run);

} // namespace convert
