// The sample-rate answer's rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frontend {

inline constexpr std::uint32_t default_sample_rate = 11025;

// The lowest rate of any audio: a rate taken below it was most likely meant
// otherwise (44.1k gives 44).
inline constexpr std::uint32_t lowest_audio_rate = 1000;

enum class RateResult { rate, invalid };

// How the rule read one answer.
struct RateReading {
    RateResult result;
    std::uint32_t rate;     // when the result is a rate
    bool defaulted;         // no number, or zero: the default rate
    std::size_t read_bytes; // bytes of the answer read up to its last digit; 0 for no digit
    bool stopped_early;     // a digit was read and something other than blanks follows it
};

// Blanks and tabs are skipped, then one optional sign and the decimal digits up
// to the first other character are read. No number, or zero, gives the default
// rate; 1 to 1073741823 is taken as typed; a negative value or a larger one is
// invalid (its stereo byte rate would not fit the header).
RateReading read_sample_rate(const char* answer);

// The same rule, giving only the rate; `rate` is left as it was when invalid.
RateResult parse_sample_rate(const char* answer, std::uint32_t& rate);

} // namespace frontend
