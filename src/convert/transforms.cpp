/*
 * Rewrites blocks of two-byte sample words, one loop per kind of conversion, and picks the loop
 * that fits a mode. transform_of settles the 12-bit and two-source modes itself and leaves the
 * rest to frame_rule, which answers nullptr for exactly those two. The loops keep nothing between
 * calls, so a source can be fed block by block. Widening writes as many bytes as it reads, while
 * the stereo loops write four bytes per sample.
 */
#include "convert/transforms.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace convert {

namespace {

// Sample words are moved as 2-byte units through memcpy: the compiler turns
// these into plain 16-bit loads and stores and vectorises the loops, and
// since nothing interprets the bytes, their order is kept on any host.
std::uint16_t load_unit(const unsigned char* at)
{
    std::uint16_t unit = 0;
    // Copying bytes asks no alignment of the buffer, which a cast to a 16-bit pointer would.
    std::memcpy(&unit, at, word_bytes);
    return unit;
}

void store_unit(unsigned char* at, std::uint16_t unit)
{
    std::memcpy(at, &unit, word_bytes);
}

} // namespace

void widen_12_to_16(const unsigned char* const* inputs, unsigned char* output,
                    std::size_t samples)
{
    const unsigned char* in = inputs[0];
    if constexpr (std::endian::native == std::endian::little) {
        // A native word is the little-endian sample itself.
        for (std::size_t i = 0; i < samples; ++i) {
            // The cast drops what the shift pushes past bit 15: 0x0ABC becomes 0xABC0, and so does
            // 0xFABC.
            store_unit(output + 2 * i,
                       static_cast<std::uint16_t>(load_unit(in + 2 * i) << 4));
        }
    } else {
        for (std::size_t i = 0; i < samples; ++i) {
            // Both bytes are read before either is written, because in place the first store
            // overwrites the low byte that the second still needs. Low 0xBC and high 0x0A give
            // 0xC0 and 0xAB.
            const unsigned low = in[2 * i];
            const unsigned high = in[2 * i + 1];
            output[2 * i] = static_cast<unsigned char>(low << 4);
            output[2 * i + 1] = static_cast<unsigned char>((high << 4) | (low >> 4));
        }
    }
}

void duplicate_to_both(const unsigned char* const* inputs, unsigned char* output,
                       std::size_t samples)
{
    const unsigned char* in = inputs[0];
    // Not for use in place: frame 0 fills bytes 0 to 3, where a shared buffer would still hold the
    // unread word 1.
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint16_t sample = load_unit(in + 2 * i);
        store_unit(output + 4 * i, sample);
        store_unit(output + 4 * i + 2, sample);
    }
}

void left_only(const unsigned char* const* inputs, unsigned char* output, std::size_t samples)
{
    const unsigned char* in = inputs[0];
    for (std::size_t i = 0; i < samples; ++i) {
        store_unit(output + 4 * i, load_unit(in + 2 * i));
        // The silent channel is written too, so old buffer contents never reach it.
        store_unit(output + 4 * i + 2, 0);
    }
}

void right_only(const unsigned char* const* inputs, unsigned char* output, std::size_t samples)
{
    const unsigned char* in = inputs[0];
    for (std::size_t i = 0; i < samples; ++i) {
        store_unit(output + 4 * i, 0);
        store_unit(output + 4 * i + 2, load_unit(in + 2 * i));
    }
}

void interleave_pair(const unsigned char* const* inputs, unsigned char* output,
                     std::size_t samples)
{
    const unsigned char* left = inputs[0];
    const unsigned char* right = inputs[1];
    // Both inputs must hold `samples` words; padding for a shorter source has to be there before
    // the call.
    for (std::size_t i = 0; i < samples; ++i) {
        store_unit(output + 4 * i, load_unit(left + 2 * i));
        store_unit(output + 4 * i + 2, load_unit(right + 2 * i));
    }
}

Transform frame_rule(ConversionMode mode)
{
    switch (mode) {
    case ConversionMode::MonoDuplicate:
        return duplicate_to_both;
    case ConversionMode::MonoLeftOnly:
        return left_only;
    case ConversionMode::MonoRightOnly:
        return right_only;
    case ConversionMode::Mono12To16:
    case ConversionMode::TwoMonoInterleave:
        break;
    }
    return nullptr;
}

Transform transform_of(ConversionMode mode)
{
    switch (mode) {
    case ConversionMode::Mono12To16:
        return widen_12_to_16;
    case ConversionMode::TwoMonoInterleave:
        return interleave_pair;
    case ConversionMode::MonoDuplicate:
    case ConversionMode::MonoLeftOnly:
    case ConversionMode::MonoRightOnly:
        break;
    }
    return frame_rule(mode);
}

} // namespace convert
