// The sample-rate answer's rule.
#pragma once

#include <cstdint>

namespace frontend {

inline constexpr std::uint32_t default_sample_rate = 11025;

enum class RateResult { rate, invalid };

// Blanks and tabs are skipped, then one optional sign and the decimal digits up
// to the first other character are read. No number, or zero, gives the default
// rate; 1 to 1073741823 is taken as typed; a negative value or a larger one is
// invalid (its stereo byte rate would not fit the header).
RateResult parse_sample_rate(const char* answer, std::uint32_t& rate);

} // namespace frontend
