// The per-sample transforms of the converters. They work on little-endian
// sample words as bytes, so they give the same file bytes on any host.
#pragma once

#include <cstddef>

#include "convert/conversion.h"

namespace convert {

inline constexpr std::size_t word_bytes = 2;

// Turns `samples` samples of the input buffers (one per source) into the output
// buffer. An input may be the output itself when the transform works in place.
using Transform = void (*)(const unsigned char* const* inputs, unsigned char* output,
                           std::size_t samples);

// 12-bit samples in the low bits of each word become 16-bit samples: every word
// is shifted left by four bits, modulo 2^16. Works in place.
void widen_12_to_16(const unsigned char* const* inputs, unsigned char* output,
                    std::size_t samples);

// One mono word becomes one stereo frame (left word, right word).
void duplicate_to_both(const unsigned char* const* inputs, unsigned char* output,
                       std::size_t samples);
void left_only(const unsigned char* const* inputs, unsigned char* output,
               std::size_t samples);
void right_only(const unsigned char* const* inputs, unsigned char* output,
                std::size_t samples);

// Word i of the first input and word i of the second become frame i.
void interleave_pair(const unsigned char* const* inputs, unsigned char* output,
                     std::size_t samples);

// The frame rule of a mono-to-stereo mode; nullptr for the other modes.
Transform frame_rule(ConversionMode mode);

// The transform that a conversion in `mode` runs on each block.
Transform transform_of(ConversionMode mode);

} // namespace convert
