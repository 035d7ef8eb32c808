#include "frontend/sample_rate.h"

#include "wav/wav_header.h"

namespace frontend {

RateResult parse_sample_rate(const char* answer, std::uint32_t& rate)
{
    const char* at = answer;
    while (*at == ' ' || *at == '\t') {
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
    if (!any_digit || value == 0) {
        rate = default_sample_rate;
        return RateResult::rate;
    }
    if (negative || value > wav::max_sample_rate) {
        return RateResult::invalid;
    }
    rate = static_cast<std::uint32_t>(value);
    return RateResult::rate;
}

} // namespace frontend
