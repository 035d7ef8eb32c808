#include "frontend/characters.h"

namespace frontend {
namespace {

// The lead bytes of the well-formed sequences, with each one's length and the
// range its second byte must fall in. The narrower ranges after E0, ED, F0 and
// F4 are what leave out overlong forms, surrogates and values past U+10FFFF;
// every later byte is a plain continuation byte (80 to BF).
struct SequenceStart {
    unsigned char first_lead;
    unsigned char last_lead;
    unsigned char length;
    unsigned char second_low;
    unsigned char second_high;
};

constexpr SequenceStart sequence_starts[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
};

constexpr unsigned char continuation_low = 0x80;
constexpr unsigned char continuation_high = 0xBF;

bool in_range(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

} // namespace

std::size_t character_bytes(const char* text, std::size_t size)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    for (const SequenceStart& start : sequence_starts) {
        if (!in_range(lead, start.first_lead, start.last_lead)) {
            continue;
        }
        if (size < start.length ||
            !in_range(static_cast<unsigned char>(text[1]), start.second_low, start.second_high)) {
            return 1;
        }
        for (std::size_t i = 2; i < start.length; ++i) {
            if (!in_range(static_cast<unsigned char>(text[i]), continuation_low,
                          continuation_high)) {
                return 1;
            }
        }
        return start.length;
    }
    return 1;
}

std::size_t count_characters(const char* text, std::size_t size)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < size; at += character_bytes(text + at, size - at)) {
        ++characters;
    }
    return characters;
}

} // namespace frontend
