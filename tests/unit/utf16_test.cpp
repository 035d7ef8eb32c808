/*
 * Checks the conversion of UTF-16 units to UTF-8 bytes, including text that ends in the middle of
 * a surrogate pair. Both tests go through converted(), which supplies the buffer and cuts it to
 * the length reported. A pair becomes one four-byte sequence, a surrogate without a partner is
 * encoded by itself in three bytes, and a high surrogate at the very end is either encoded or
 * handed back through carried, as keep_last_high says.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Units = std::vector<wchar_t>;
using Bytes = std::vector<unsigned char>;

struct UnitsCase {
    const char* name;
    Units units;
    Bytes utf8;
};

void PrintTo(const UnitsCase& c, std::ostream* os) { *os << c.name; }

Bytes converted(const Units& units, bool keep_last_high, wchar_t& carried)
{
    // Sized for the worst case per unit: a single unit takes up to three bytes, while a pair takes
    // four for two units. The extra byte keeps the buffer from being empty when there are no
    // units.
    Bytes out(platform::max_utf8_bytes_per_unit * units.size() + 1, 0xAA);
    const std::size_t written =
        platform::utf8_of_units(units.data(), units.size(), keep_last_high, out.data(), carried);
    EXPECT_LE(written, platform::max_utf8_bytes_per_unit * units.size());
    out.resize(written);
    return out;
}

class Utf8OfUnits : public ::testing::TestWithParam<UnitsCase> {};

// Gives the bytes of each code point.
TEST_P(Utf8OfUnits, Gives)
{
    const UnitsCase& c = GetParam();
    // Starts at 1, which no case expects, so the call has to store 0 itself when nothing is held
    // back.
    wchar_t carried = 1;
    EXPECT_EQ(converted(c.units, false, carried), c.utf8);
    EXPECT_EQ(carried, 0);
}

// Each length of sequence at both of its ends, and the surrogates at the ends
// of their ranges; a lone surrogate keeps its value in three bytes.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Utf8OfUnits,
    ::testing::Values(
        UnitsCase{"last_of_one_byte", {0x7F}, {0x7F}},
        UnitsCase{"first_of_two_bytes", {0x80}, {0xC2, 0x80}},
        UnitsCase{"last_of_two_bytes", {0x7FF}, {0xDF, 0xBF}},
        UnitsCase{"first_of_three_bytes", {0x800}, {0xE0, 0xA0, 0x80}},
        UnitsCase{"last_of_three_bytes", {0xFFFF}, {0xEF, 0xBF, 0xBF}},
        UnitsCase{"first_of_four_bytes", {0xD800, 0xDC00}, {0xF0, 0x90, 0x80, 0x80}},
        UnitsCase{"last_of_four_bytes", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
        UnitsCase{"pair_with_the_last_low", {0xD800, 0xDFFF}, {0xF0, 0x90, 0x8F, 0xBF}},
        UnitsCase{"pair_with_the_last_high", {0xDBFF, 0xDC00}, {0xF4, 0x8F, 0xB0, 0x80}},
        UnitsCase{"below_the_surrogates", {0xD7FF, 0xDC00}, {0xED, 0x9F, 0xBF, 0xED, 0xB0, 0x80}},
        UnitsCase{"above_the_surrogates", {0xDBFF, 0xE000}, {0xED, 0xAF, 0xBF, 0xEE, 0x80, 0x80}},
        UnitsCase{"low_before_high", {0xDC00, 0xD800}, {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80}},
        UnitsCase{"two_lows", {0xDC00, 0xDC00}, {0xED, 0xB0, 0x80, 0xED, 0xB0, 0x80}},
        UnitsCase{"high_then_pair", {0xD800, 0xD83C, 0xDFB5},
                  {0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x8E, 0xB5}},
        UnitsCase{"high_then_letter", {0xD83C, 'A'}, {0xED, 0xA0, 0xBC, 'A'}},
        UnitsCase{"letters_around_a_pair", {'A', 0xD83C, 0xDFB5, 'z'},
                  {'A', 0xF0, 0x9F, 0x8E, 0xB5, 'z'}}));

TEST(Utf8OfUnits, KeepsALastHighSurrogateForItsPartner)
{
    // (units, whether a last high surrogate is kept, bytes, carried unit)
    struct Case {
        Units units;
        bool keep;
        Bytes utf8;
        wchar_t carried;
    };
    // A last 0xD83C is left out of the bytes and carried when keep is set, and becomes ED A0 BC
    // when it is not. A complete pair, a low surrogate and 0xFFFF wait for no partner, so they are
    // written out even with keep set.
    const Case cases[] = {
        {{'A', 0xD83C}, true, {'A'}, 0xD83C},
        {{'A', 0xD83C}, false, {'A', 0xED, 0xA0, 0xBC}, 0},
        {{0xD83C, 0xDFB5}, true, {0xF0, 0x9F, 0x8E, 0xB5}, 0},
        {{0xDC00}, true, {0xED, 0xB0, 0x80}, 0},
        {{0xFFFF}, true, {0xEF, 0xBF, 0xBF}, 0},
    };
    for (const Case& c : cases) {
        // back() needs at least one unit in each case; the cast prints that unit as a number.
        SCOPED_TRACE(::testing::Message() << "units " << c.units.size() << ", last "
                                          << static_cast<unsigned>(c.units.back()) << ", keep "
                                          << c.keep);
        wchar_t carried = 1;
        EXPECT_EQ(converted(c.units, c.keep, carried), c.utf8);
        EXPECT_EQ(carried, c.carried);
    }
}

} // namespace
