#include "wav/wav_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Built over bytes that no field holds, so a field left unwritten, or written
// short, shows.
Bytes built(const wav::WavLayout& layout)
{
    wav::WavHeader header{};
    std::memset(header.bytes, 0xAA, sizeof header.bytes);
    EXPECT_TRUE(wav::build_wav_header(layout, header));
    return Bytes(header.bytes, header.bytes + wav::header_size);
}

TEST(WavHeader, MonoThousandBytesAtDefaultRateIsGolden)
{
    const Bytes expected = {
        'R', 'I', 'F', 'F', 0x0C, 0x04, 0x00, 0x00,  // RIFF size 1036
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,  // fmt size 16, PCM, 1 channel
        0x11, 0x2B, 0x00, 0x00, 0x22, 0x56, 0x00, 0x00,  // rate 11025, byte rate 22050
        0x02, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a',      // block align 2, 16 bits
        0xE8, 0x03, 0x00, 0x00,                          // data size 1000
    };
    EXPECT_EQ(built({1, 11025, 500}), expected);
}

TEST(WavHeader, StereoThousandByteSourceAt22050IsGolden)
{
    const Bytes expected = {
        'R', 'I', 'F', 'F', 0xF4, 0x07, 0x00, 0x00,  // RIFF size 2036
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,  // 2 channels
        0x22, 0x56, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,  // rate 22050, byte rate 88200
        0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a',      // block align 4
        0xD0, 0x07, 0x00, 0x00,                          // data size 2000
    };
    EXPECT_EQ(built({2, 22050, 500}), expected);
}

TEST(WavHeader, EmptySourceDeclaresNoData)
{
    const Bytes header = built({1, 8000, 0});
    const Bytes riff_size(header.begin() + 4, header.begin() + 8);
    const Bytes data_size(header.begin() + 40, header.end());
    EXPECT_EQ(riff_size, (Bytes{36, 0, 0, 0}));
    EXPECT_EQ(data_size, (Bytes{0, 0, 0, 0}));
}

TEST(WavHeader, LargestRateStillHasAStereoByteRate)
{
    const Bytes header = built({2, wav::max_sample_rate, 1});
    EXPECT_EQ(Bytes(header.begin() + 24, header.begin() + 28), (Bytes{0xFF, 0xFF, 0xFF, 0x3F}));
    EXPECT_EQ(Bytes(header.begin() + 28, header.begin() + 32), (Bytes{0xFC, 0xFF, 0xFF, 0xFF}));
}

struct LimitCase {
    const char* name;
    wav::WavLayout layout;
    bool fits;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class WavHeaderLimits : public ::testing::TestWithParam<LimitCase> {};

// Refuses exactly what the 32-bit fields cannot hold.
TEST_P(WavHeaderLimits, Of)
{
    const LimitCase& c = GetParam();
    wav::WavHeader header{};
    std::memset(header.bytes, 0xAA, sizeof header.bytes);
    EXPECT_EQ(wav::build_wav_header(c.layout, header), c.fits);
    if (!c.fits) {
        for (const unsigned char byte : header.bytes) {
            ASSERT_EQ(byte, 0xAA) << "a refused layout must leave the header untouched";
        }
        return;
    }
    const std::uint64_t riff = std::uint64_t{header.bytes[4]} |
                               (std::uint64_t{header.bytes[5]} << 8) |
                               (std::uint64_t{header.bytes[6]} << 16) |
                               (std::uint64_t{header.bytes[7]} << 24);
    EXPECT_EQ(riff, wav::data_size_of(c.layout) + 36);
}

// The whole file stays within 2^32 - 1 bytes. Mono: a 4294967251-byte source
// is 2147483625 words, a file of 4294967294 bytes, and fits; one word more
// does not. Stereo: 2147483625 bytes are 1073741812 frames and fit.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, WavHeaderLimits,
    ::testing::Values(LimitCase{"mono_largest", {1, 11025, 2147483625}, true},
                      LimitCase{"mono_one_word_more", {1, 11025, 2147483626}, false},
                      LimitCase{"stereo_largest", {2, 11025, 1073741812}, true},
                      LimitCase{"stereo_one_frame_more", {2, 11025, 1073741813}, false},
                      LimitCase{"frames_beyond_32_bits", {2, 11025, 0x100000000ull}, false},
                      // Sources of 2^63 - 1 bytes exist (sparse, on tmpfs or
                      // XFS): their data size plus the header wraps 64 bits.
                      LimitCase{"stereo_size_wraps_64_bits", {2, 11025, (1ull << 62) - 1}, false},
                      LimitCase{"mono_size_wraps_64_bits", {1, 11025, (1ull << 63) - 1}, false},
                      LimitCase{"rate_too_high", {2, wav::max_sample_rate + 1, 1}, false},
                      LimitCase{"no_channels", {0, 11025, 1}, false}));

} // namespace
