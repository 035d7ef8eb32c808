// The converter entries, one per kind of conversion. Each measures its
// sources, writes the header and the samples, commits the output and closes
// the sources. On a failure it returns at once and leaves every file open and
// the output uncommitted, for the caller to discard.
#pragma once

#include <cstdint>

#include "convert/conversion.h"
#include "platform/platform.h"

namespace convert {

// Words per read: the mono converter works in place in one 32768-byte buffer;
// the stereo converters read 16384 bytes per source and write 32768.
inline constexpr std::size_t mono_block_samples = 16384;
inline constexpr std::size_t stereo_block_samples = 8192;

// What a converter works on: the open sources, the prepared output and the
// rate. A completed conversion commits the output and closes the sources.
struct ConversionJob {
    platform::FileHandle first_source;
    platform::FileHandle second_source; // two-source mode only
    platform::OutputFile* output;
    std::uint32_t sample_rate;
};

// Mono 12-bit source to 16-bit mono WAV.
Failure convert_mono12(ConversionJob& job);

// Mono source to stereo WAV by the mode's frame rule (duplicate, left only,
// right only).
Failure expand_mono_to_stereo(ConversionJob& job, ConversionMode mode);

// Two mono sources to one stereo WAV, the first left and the second right. The
// output has as many frames as the longer source has words; the shorter
// source's channel is silent past its end.
Failure interleave_two_mono(ConversionJob& job);

} // namespace convert
