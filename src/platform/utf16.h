// The UTF-8 bytes of UTF-16 units, as a Windows console hands typed text
// over: surrogate pairs joined, a high surrogate that ends a read kept for
// the next. Plain code over the units' values, with no system call.
#pragma once

#include <cstddef>

namespace platform {

// The most UTF-8 bytes that one UTF-16 unit gives (a pair of units gives 4).
inline constexpr std::size_t max_utf8_bytes_per_unit = 3;

bool is_high_surrogate(wchar_t unit);

// Converts `count` UTF-16 units to UTF-8 and returns the bytes written (at most
// three per unit). A high surrogate that ends the units is left out when
// `keep_last_high` is set and returned in `carried`, for its partner comes
// with the next read. A lone surrogate gets the three bytes of its value,
// which are no UTF-8: a name holding one opens no file.
std::size_t utf8_of_units(const wchar_t* units, std::size_t count, bool keep_last_high,
                          unsigned char* out, wchar_t& carried);

} // namespace platform
