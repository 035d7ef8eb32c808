/*
 * Checks how the frontend counts characters in UTF-8 text, valid or broken. A table of byte
 * strings with expected counts drives one parameterized test, and a separate test hands over raw
 * pointers with shorter lengths to probe the end of the range. Both work on plain memory and share
 * no state.
 */
#include "frontend/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CountCase {
    const char* name;
    std::string text;
    std::size_t characters;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CountCase. The cases are only numbered in test names, and this text tells which one failed.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountCharacters : public ::testing::TestWithParam<CountCase> {};

// Counts each well-formed sequence once and every other byte alone.
TEST_P(CountCharacters, Of)
{
    const CountCase& c = GetParam();
    EXPECT_EQ(frontend::count_characters(c.text.data(), c.text.size()), c.characters);
}

// Literals such as "\xc3" "A" are split because a hex escape takes in every hex digit after it,
// and A is one.
INSTANTIATE_TEST_SUITE_P(
    Texts, CountCharacters,
    ::testing::Values(
        CountCase{"empty", "", 0},
        CountCase{"ascii", "SONG.raw", 8},
        CountCase{"two_byte_letters", "M\xc3\xbcller", 6},            // Müller
        CountCase{"cyrillic", "\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0", 6},
        CountCase{"three_byte_letters", "\xe6\x88\x91\xe7\x9a\x84\xe6\xad\x8c\xe6\x9b\xb2", 4},
        CountCase{"four_byte_emoji", "\xf0\x9f\x8e\xb5", 1},
        CountCase{"edges_of_each_length", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"
                                          "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", 6},
        CountCase{"lone_lead_byte", "\xc3" "A", 2},
        CountCase{"continuation_bytes", std::string(12, '\x80'), 12},
        CountCase{"cut_short_at_the_end", "A\xe6\x88", 3},
        CountCase{"cut_short_by_a_letter", "\xf0\x9f\x8e" "A", 4},
        CountCase{"third_byte_a_letter", "\xe6\x88" "A", 3},
        CountCase{"third_of_four_a_letter", "\xf0\x9f" "A\x80", 4},
        CountCase{"third_byte_a_lead", "\xe6\x88\xe6", 3},
        CountCase{"fourth_byte_a_lead", "\xf0\x9f\x8e\xf0", 4},
        CountCase{"last_byte_never_a_continuation", "\xe6\x88\xff\xf0\x9f\x8e\xc0", 7},
        CountCase{"overlong_two_bytes", "\xc0\xaf\xc1\xbf", 4},
        CountCase{"overlong_three_bytes", "\xe0\x9f\xbf", 3},
        CountCase{"overlong_four_bytes", "\xf0\x8f\xbf\xbf", 4},
        CountCase{"surrogate", "\xed\xa0\x80", 3},
        CountCase{"past_the_last_code_point", "\xf4\x90\x80\x80", 4},
        CountCase{"never_a_lead", "\xf5\x80\x80\x80\xff", 5},
        CountCase{"broken_then_whole", "\xe6\xe6\x88\x91", 2}));

// A name is counted inside a longer buffer (the typed line, a stem of it):
// the count stops at the end of the range it is given, even where the bytes
// in memory go on to complete a sequence.
TEST(CountCharacters, StopsAtTheEndOfItsRangeInsideASequence)
{
    const char line[] = "A\xe6\x88\x80\xf0\x9f\x8e\xb5";
    // Three bytes hold A, e6 and 88, so the cut sequence counts as two; the fourth byte completes
    // it and the count drops to 2.
    EXPECT_EQ(frontend::count_characters(line, 3), 3U);
    EXPECT_EQ(frontend::count_characters(line, 4), 2U);
    EXPECT_EQ(frontend::count_characters(line + 4, 3), 3U);
    EXPECT_EQ(frontend::count_characters(line + 4, 1), 1U);
    // A sequence cut by the range has length 1, in step with the counts above.
    EXPECT_EQ(frontend::character_bytes(line + 1, 2), 1U);
    EXPECT_EQ(frontend::character_bytes(line + 4, 3), 1U);
}

} // namespace
