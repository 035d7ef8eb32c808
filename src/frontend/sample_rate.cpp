/*
 * Parses a typed sample rate: optional blanks, one optional sign, then decimal digits up to the
 * first other character. No digits or a value of zero gives the default rate, while a negative or
 * too large value is invalid. parse_sample_rate keeps only the result and the rate of that
 * reading.
 */
#include "frontend/sample_rate.h"

#include "wav/wav_header.h"

namespace frontend {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

RateReading read_sample_rate(const char* answer)
{
    RateReading reading{RateResult::rate, default_sample_rate, true, 0, false};
    const char* at = answer;
    while (is_blank(*at)) {
        ++at;
    }
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    // Digits past the largest valid rate only matter as "too large", so the
    // value stops growing there and can never overflow.
    constexpr std::uint64_t beyond = std::uint64_t{wav::max_sample_rate} + 1;
    std::uint64_t value = 0;
    bool any_digit = false;
    for (; *at >= '0' && *at <= '9'; ++at) {
        any_digit = true;
        if (value < beyond) {
            value = value * 10 + static_cast<std::uint64_t>(*at - '0');
        }
    }
    // Leading blanks and the sign count too: " 44.1" gives 3 bytes and rate 44, stopped early at
    // the dot.
    if (any_digit) {
        reading.read_bytes = static_cast<std::size_t>(at - answer);
        const char* rest = at;
        while (is_blank(*rest)) {
            ++rest;
        }
        reading.stopped_early = *rest != '\0';
    }
    // Tested before the sign, so "-0" takes the default.
    if (!any_digit || value == 0) {
        return reading;
    }
    reading.defaulted = false;
    if (negative || value > wav::max_sample_rate) {
        reading.result = RateResult::invalid;
        return reading;
    }
    reading.rate = static_cast<std::uint32_t>(value);
    return reading;
}

RateResult parse_sample_rate(const char* answer, std::uint32_t& rate)
{
    const RateReading reading = read_sample_rate(answer);
    // An invalid answer leaves the caller's rate unchanged.
    if (reading.result == RateResult::rate) {
        rate = reading.rate;
    }
    return reading.result;
}

} // namespace frontend
