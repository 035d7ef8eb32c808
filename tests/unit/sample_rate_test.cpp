#include "frontend/sample_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    std::uint32_t rate = 12345;
    const frontend::RateResult result = frontend::parse_sample_rate(c.answer, rate);
    if (c.rate == invalid) {
        EXPECT_EQ(result, frontend::RateResult::invalid) << '"' << c.answer << '"';
    } else {
        ASSERT_EQ(result, frontend::RateResult::rate) << '"' << c.answer << '"';
        EXPECT_EQ(rate, c.rate) << '"' << c.answer << '"';
    }
}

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

} // namespace
