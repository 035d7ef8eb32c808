// UTF-16 units to UTF-8 bytes.
#include "platform/utf16.h"

#include <cstdint>

namespace platform {
namespace {

// Turns UTF-16 units into UTF-8 bytes in one pass, holding no state between calls. Each step takes
// a surrogate pair, holds back a high surrogate that ends the units, or encodes a single unit by
// its value. A held-back unit goes out through the caller's variable, and the caller puts it in
// front of the units of its next call.
constexpr std::uint32_t high_surrogate_first = 0xD800;
constexpr std::uint32_t low_surrogate_first = 0xDC00;
constexpr std::uint32_t low_surrogate_last = 0xDFFF;
constexpr std::uint32_t first_beyond_16_bits = 0x10000;
constexpr int bits_per_surrogate = 10;

// A UTF-16 unit as a number (wchar_t is 16 bits and unsigned on Windows; the
// tests elsewhere hold units in a wider, signed one).
std::uint32_t value_of(wchar_t unit)
{
    return static_cast<std::uint32_t>(unit) & 0xFFFFu;
}

bool is_low_surrogate(wchar_t unit)
{
    return value_of(unit) >= low_surrogate_first && value_of(unit) <= low_surrogate_last;
}

// Writes the UTF-8 bytes of one code point and returns their number.
std::size_t put_utf8(std::uint32_t code, unsigned char* out)
{
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    // Only a joined pair gets here, so the code is at most 0x10FFFF and the first byte at most
    // 0xF4.
    out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

} // namespace

bool is_high_surrogate(wchar_t unit)
{
    return value_of(unit) >= high_surrogate_first && value_of(unit) < low_surrogate_first;
}

std::size_t utf8_of_units(const wchar_t* units, std::size_t count, bool keep_last_high,
                          unsigned char* out, wchar_t& carried)
{
    std::size_t written = 0;
    // The old value is lost here, so a caller copies it into the units before the call.
    carried = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const wchar_t unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < count && is_low_surrogate(units[i + 1])) {
            // For 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            const std::uint32_t code =
                first_beyond_16_bits +
                ((value_of(unit) - high_surrogate_first) << bits_per_surrogate) +
                (value_of(units[i + 1]) - low_surrogate_first);
            written += put_utf8(code, out + written);
            // The low half is used up; taken again, it would add three bytes as a lone surrogate.
            ++i;
        } else if (is_high_surrogate(unit) && i + 1 == count && keep_last_high) {
            carried = unit;
        } else {
            written += put_utf8(value_of(unit), out + written);
        }
    }
    return written;
}

} // namespace platform
