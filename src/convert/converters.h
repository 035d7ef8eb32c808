// The converter entries, one per kind of conversion. Each measures its
// sources, writes the header and the samples, commits the output and closes
// the sources. On a failure it returns at once and leaves every file open and
// the output uncommitted, for the caller to discard.
#pragma once

#include <cstdint>

#include "convert/conversion.h"
#include "platform/platform.h"
#include "wav/wav_header.h"

namespace convert {

// Words per read: the mono converter works in place in one 512 KiB buffer;
// the stereo converters read 256 KiB per source and write 512 KiB. Every mode
// thus writes 512 KiB per block. Chosen with bench/sweep, which times the
// same block loop at writes of 16 KiB to 4 MiB on a disk and on tmpfs: on
// ext4, writes below 256 KiB cost up to twice the time per byte, and above
// 1 MiB the buffers outgrow the caches and it slows down again; on tmpfs
// every size from 128 KiB up is alike. The buffers (at most 1 MiB, in the
// two-source mode) keep the process's peak RSS near 2 MiB.
//
// The fuzz build (PCM2WAV_SMALL_BLOCKS) writes 1 KiB per block, so that the
// few KiB of a fuzz input reach every block boundary. The shipped sizes stay
// on their own "name = number;" lines, where bench/run, the CI scripts and
// the end-to-end tests read them.
#ifdef PCM2WAV_SMALL_BLOCKS
inline constexpr std::size_t mono_block_samples{512};
inline constexpr std::size_t stereo_block_samples{256};
#else
inline constexpr std::size_t mono_block_samples = 262144;
inline constexpr std::size_t stereo_block_samples = 131072;
#endif

// What a converter works on: the open sources, the prepared output and the
// rate. A completed conversion commits the output and closes the sources.
struct ConversionJob {
    platform::FileHandle first_source;
    platform::FileHandle second_source; // two-source mode only
    platform::OutputFile* output;
    std::uint32_t sample_rate;
};

// The output's channels in `mode`: one in the mono mode, two in the others.
std::uint32_t output_channels(ConversionMode mode);

// The layout of the file that a conversion in `mode` at `sample_rate` writes
// for sources of these lengths in bytes; the second length counts in the
// two-source mode only. A trailing odd byte of a source is no sample.
wav::WavLayout planned_layout(ConversionMode mode, std::uint64_t first_length,
                              std::uint64_t second_length, std::uint32_t sample_rate);

// The size in bytes of the file (header and data) that a conversion in
// `mode` writes for sources of these lengths in bytes; the second length
// counts in the two-source mode only. False when the file would not fit a WAV
// file, as the converter would then refuse it.
bool planned_file_size(ConversionMode mode, std::uint64_t first_length,
                       std::uint64_t second_length, std::uint64_t& bytes);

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
