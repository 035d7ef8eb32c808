#include "convert/transforms.h"

namespace convert {

void widen_12_to_16(const unsigned char* const* inputs, unsigned char* output,
                    std::size_t samples)
{
    const unsigned char* in = inputs[0];
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned low = in[2 * i];
        const unsigned high = in[2 * i + 1];
        output[2 * i] = static_cast<unsigned char>(low << 4);
        output[2 * i + 1] = static_cast<unsigned char>((high << 4) | (low >> 4));
    }
}

void duplicate_to_both(const unsigned char* const* inputs, unsigned char* output,
                       std::size_t samples)
{
    const unsigned char* in = inputs[0];
    for (std::size_t i = 0; i < samples; ++i) {
        output[4 * i] = in[2 * i];
        output[4 * i + 1] = in[2 * i + 1];
        output[4 * i + 2] = in[2 * i];
        output[4 * i + 3] = in[2 * i + 1];
    }
}

void left_only(const unsigned char* const* inputs, unsigned char* output, std::size_t samples)
{
    const unsigned char* in = inputs[0];
    for (std::size_t i = 0; i < samples; ++i) {
        output[4 * i] = in[2 * i];
        output[4 * i + 1] = in[2 * i + 1];
        output[4 * i + 2] = 0;
        output[4 * i + 3] = 0;
    }
}

void right_only(const unsigned char* const* inputs, unsigned char* output, std::size_t samples)
{
    const unsigned char* in = inputs[0];
    for (std::size_t i = 0; i < samples; ++i) {
        output[4 * i] = 0;
        output[4 * i + 1] = 0;
        output[4 * i + 2] = in[2 * i];
        output[4 * i + 3] = in[2 * i + 1];
    }
}

void interleave_pair(const unsigned char* const* inputs, unsigned char* output,
                     std::size_t samples)
{
    const unsigned char* left = inputs[0];
    const unsigned char* right = inputs[1];
    for (std::size_t i = 0; i < samples; ++i) {
        output[4 * i] = left[2 * i];
        output[4 * i + 1] = left[2 * i + 1];
        output[4 * i + 2] = right[2 * i];
        output[4 * i + 3] = right[2 * i + 1];
    }
}

Transform frame_rule(frontend::ConversionMode mode)
{
    switch (mode) {
    case frontend::ConversionMode::MonoDuplicate:
        return duplicate_to_both;
    case frontend::ConversionMode::MonoLeftOnly:
        return left_only;
    case frontend::ConversionMode::MonoRightOnly:
        return right_only;
    case frontend::ConversionMode::Mono12To16:
    case frontend::ConversionMode::TwoMonoInterleave:
        break;
    }
    return nullptr;
}

} // namespace convert
