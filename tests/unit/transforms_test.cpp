/*
 * Checks the sample converters word by word against exact expected output. Each test packs 16-bit
 * words into little-endian bytes, hands the converter an array of input pointers, an output buffer
 * and the number of words per input, and unpacks the result to compare it. Where the output has
 * its own buffer, it is prefilled with 0xAA so that a byte left unwritten shows.
 */
#include "convert/transforms.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_files.h"

namespace {

using convert::ConversionMode;
using testing_support::bytes_to_words;
using testing_support::Bytes;
using testing_support::words_to_bytes;

TEST(Widening, ShiftsTwelveBitSamplesToSixteenBitsInPlace)
{
    // Sign bit 11 becomes bit 15; the top four bits of the source are dropped.
    Bytes samples = words_to_bytes({0x07FF, 0x0800, 0xFFFF, 0x0FFF, 0x0000, 0xF001, 0x1234});
    const unsigned char* inputs[] = {samples.data()};
    // Input and output are the same buffer, so a word must be read before its place is
    // overwritten. 0x1234 loses its top 1 and moves up four bits to 0x2340.
    convert::widen_12_to_16(inputs, samples.data(), 7);
    EXPECT_EQ(bytes_to_words(samples, 0),
              (std::vector<std::uint16_t>{0x7FF0, 0x8000, 0xFFF0, 0xFFF0, 0x0000, 0x0010, 0x2340}));
}

struct FrameCase {
    ConversionMode mode;
    bool left_has_sample;
    bool right_has_sample;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << "mode " << static_cast<int>(c.mode); }

class FrameRules : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameRules, MakeOneFramePerWord)
{
    const FrameCase& c = GetParam();
    const std::vector<std::uint16_t> words = {1, 0xFFFE, 0x8000, 0x7FFF, 0xFFFF, 0x00FF};
    const Bytes input = words_to_bytes(words);
    // Each two-byte word becomes a four-byte frame: 12 bytes in, 24 out. A silent channel that is
    // skipped instead of zeroed keeps 0xAAAA and fails.
    Bytes output(input.size() * 2, 0xAA);
    const unsigned char* inputs[] = {input.data()};
    const convert::Transform rule = convert::frame_rule(c.mode);
    // Stops the test here, since the call below would go through a null pointer.
    ASSERT_NE(rule, nullptr);
    rule(inputs, output.data(), words.size());

    std::vector<std::uint16_t> expected;
    for (const std::uint16_t word : words) {
        expected.push_back(c.left_has_sample ? word : 0);
        expected.push_back(c.right_has_sample ? word : 0);
    }
    EXPECT_EQ(bytes_to_words(output, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameRules,
                         ::testing::Values(FrameCase{ConversionMode::MonoDuplicate, true, true},
                                           FrameCase{ConversionMode::MonoLeftOnly, true, false},
                                           FrameCase{ConversionMode::MonoRightOnly, false, true}));

TEST(FrameRules, ExistOnlyForTheMonoToStereoModes)
{
    EXPECT_EQ(convert::frame_rule(ConversionMode::Mono12To16), nullptr);
    EXPECT_EQ(convert::frame_rule(ConversionMode::TwoMonoInterleave), nullptr);
}

TEST(Interleave, PairsWordsOfBothInputs)
{
    const Bytes left = words_to_bytes({1, 2, 0x8000});
    const Bytes right = words_to_bytes({3, 4, 0x7FFF});
    Bytes output(12, 0xAA);
    const unsigned char* inputs[] = {left.data(), right.data()};
    // The count is per input: 3 words from each side fill 12 bytes, left first.
    convert::interleave_pair(inputs, output.data(), 3);
    EXPECT_EQ(bytes_to_words(output, 0),
              (std::vector<std::uint16_t>{1, 3, 2, 4, 0x8000, 0x7FFF}));
}

} // namespace
