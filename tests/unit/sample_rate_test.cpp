/*
 * Checks how a typed sample rate is read, through two tables. The first holds parse_sample_rate to
 * its verdict and value: leading blanks and tabs are skipped, one sign is allowed, digits are read
 * up to the first other character, and an answer with no number or with zero gives 11025. The
 * second checks what read_sample_rate reports, then runs parse_sample_rate on the same answer so
 * that the two cannot drift apart.
 */
#include "frontend/sample_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Zero is free to mark a refusal because no accepted answer yields it: an answer of 0 gives 11025.
constexpr std::uint32_t invalid = 0;

struct RateCase {
    const char* answer;
    std::uint32_t rate; // `invalid` where the answer is refused
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << '"' << c.answer << '"'; }

class SampleRate : public ::testing::TestWithParam<RateCase> {};

// Follows the leading number rule.
TEST_P(SampleRate, Of)
{
    const RateCase& c = GetParam();
    // No case expects 12345, so an accepted answer whose rate was not stored fails the comparison
    // below.
    std::uint32_t rate = 12345;
    const frontend::RateResult result = frontend::parse_sample_rate(c.answer, rate);
    if (c.rate == invalid) {
        EXPECT_EQ(result, frontend::RateResult::invalid) << '"' << c.answer << '"';
    } else {
        ASSERT_EQ(result, frontend::RateResult::rate) << '"' << c.answer << '"';
        EXPECT_EQ(rate, c.rate) << '"' << c.answer << '"';
    }
}

// The largest accepted rate is 1073741823, or 2^30 - 1, and one more is refused. A newline is not
// skipped as a blank or tab is, so "\n5" takes the default.
INSTANTIATE_TEST_SUITE_P(
    Answers, SampleRate,
    ::testing::Values(RateCase{"", 11025}, RateCase{"22050", 22050}, RateCase{"  44100", 44100},
                      RateCase{"\t \t8000", 8000}, RateCase{"8000Hz", 8000},
                      RateCase{"22,050", 22}, RateCase{"abc", 11025}, RateCase{"+8000", 8000},
                      RateCase{"0", 11025}, RateCase{"-0", 11025}, RateCase{"000", 11025},
                      RateCase{"-", 11025}, RateCase{"+-5", 11025}, RateCase{"\n5", 11025},
                      RateCase{" 1", 1}, RateCase{"65536", 65536}, RateCase{"70000", 70000},
                      RateCase{"96000", 96000}, RateCase{"1073741823", 1073741823},
                      RateCase{"1073741824", invalid}, RateCase{"10737418230", invalid},
                      RateCase{"-1", invalid},
                      RateCase{"-22050", invalid}, RateCase{"4294967296", invalid},
                      RateCase{"99999999999999999999999", invalid},
                      // 2^64 + 8000: 8000 to a value that wraps modulo 2^64
                      RateCase{"18446744073709559616", invalid},
                      RateCase{"000000000000044100", 44100}));

// What the page is told of how an answer was read: the default taken, and
// where an answer that goes on past its number stopped.
struct ReadingCase {
    const char* name;
    const char* answer;
    bool defaulted;
    // Counts from the start of the answer to the end of the number, leading blanks and sign
    // included: "\t+8000Hz" gives 1 + 1 + 4 = 6. Without a number it is 0, even after a blank and
    // a sign.
    std::size_t read_bytes;
    // Trailing blanks do not set it, and neither does text with no number before it, such as
    // "abc".
    bool stopped_early;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class RateReadings : public ::testing::TestWithParam<ReadingCase> {};

// Says what was read and what was left out.
TEST_P(RateReadings, Of)
{
    const ReadingCase& c = GetParam();
    const frontend::RateReading reading = frontend::read_sample_rate(c.answer);
    EXPECT_EQ(reading.defaulted, c.defaulted);
    EXPECT_EQ(reading.read_bytes, c.read_bytes);
    EXPECT_EQ(reading.stopped_early, c.stopped_early);
    std::uint32_t rate = 12345;
    const frontend::RateResult result = frontend::parse_sample_rate(c.answer, rate);
    EXPECT_EQ(reading.result, result);
    if (result == frontend::RateResult::rate) {
        EXPECT_EQ(reading.rate, rate);
    }
}

// "0.5k" reads the 0, takes the default and stops at the dot, so both flags are set with one byte
// read.
INSTANTIATE_TEST_SUITE_P(
    Answers, RateReadings,
    ::testing::Values(ReadingCase{"empty", "", true, 0, false},
                      ReadingCase{"zero", "0", true, 1, false},
                      ReadingCase{"no_number", "abc", true, 0, false},
                      ReadingCase{"lone_sign", " - ", true, 0, false},
                      ReadingCase{"zero_then_more", "0.5k", true, 1, true},
                      ReadingCase{"number", "22050", false, 5, false},
                      ReadingCase{"blanks_around", " 22050 \t", false, 6, false},
                      ReadingCase{"decimal_point", "44.1k", false, 2, true},
                      ReadingCase{"comma", "22,050", false, 2, true},
                      ReadingCase{"sign_and_unit", "\t+8000Hz", false, 6, true},
                      ReadingCase{"negative_with_unit", "-5 Hz", false, 2, true}));

} // namespace
