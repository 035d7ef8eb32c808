// The 44-byte RIFF/WAVE header of a 16-bit PCM file: sizes, bytes, and writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace wav {

inline constexpr std::size_t header_size = 44;
inline constexpr std::uint32_t bytes_per_sample = 2;
inline constexpr std::uint32_t bits_per_sample = 16;

// The header bytes, little-endian, ready to be written as they are.
struct WavHeader {
    unsigned char bytes[header_size];
};

// The file layout that a conversion will produce.
struct WavLayout {
    std::uint32_t channels;      // 1 or 2
    std::uint32_t sample_rate;   // at most max_sample_rate
    std::uint64_t frames;        // one sample word per channel each
};

// Largest rate whose stereo byte rate (rate x 4) fits the header's 32 bits.
inline constexpr std::uint32_t max_sample_rate = 0x3FFFFFFF;

// Data size of the layout in bytes (frames x channels x 2), in 64 bits.
std::uint64_t data_size_of(const WavLayout& layout);

// True when the whole file (the 44 header bytes and the data) is at most
// 2^32 - 1 bytes long, so its size fields fit 32 bits with room to spare, and
// the rate is within max_sample_rate.
bool fits_wav_header(const WavLayout& layout);

// Fills every byte of the header from the layout. Returns false, leaving the
// header untouched, when the layout does not fit (see fits_wav_header).
bool build_wav_header(const WavLayout& layout, WavHeader& header);

// Writes the 44 bytes at the current position (the start of a new output).
bool write_wav_header(platform::FileHandle output, const WavHeader& header);

} // namespace wav
