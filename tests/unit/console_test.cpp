/*
 * Checks how the frontend reads lines and single keys from a console. Each test wraps its input
 * bytes in a MemoryConsole and passes the streams to the read functions, often twice in a row,
 * because what a call leaves unread matters as much as what it returns. The line cases come from a
 * table that gives the result and the field after the first read, then what a second read must
 * find.
 */
#include "frontend/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_files.h"

namespace {

// A console whose input is the given bytes and whose output is discarded.
class MemoryConsole {
public:
    // Members are initialized in declaration order, so dir_ and input_ must stay declared above
    // in_, whose initializer uses both.
    explicit MemoryConsole(const std::string& input)
        : input_(input),
          in_(testing_support::open_input_bytes(input_, dir_)),
          out_(std::fopen(testing_support::null_device, "w"))
    {
    }
    // The streams are closed in the body, before input_ and dir_ are destroyed.
    ~MemoryConsole()
    {
        std::fclose(in_);
        std::fclose(out_);
    }
    // A copy would close the same two streams a second time.
    MemoryConsole(const MemoryConsole&) = delete;
    MemoryConsole& operator=(const MemoryConsole&) = delete;

    // Each call hands out the same two streams, so a later read goes on where the previous one
    // stopped. The result must not be used after this object is gone.
    frontend::Console console() const { return {in_, out_}; }

private:
    testing_support::TempDir dir_;
    std::string input_;
    std::FILE* in_;
    std::FILE* out_;
};

struct LineCase {
    const char* name;
    std::string input;
    frontend::LineResult first;
    // Compared for every result, not just answers: "untouched" means the read must not have
    // written to the field.
    std::string first_text;   // the field after the first read, for answers
    // Empty stands for end of input, so a row cannot expect an empty second line.
    std::string next_text;    // the field after a second read ("" when none)
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLine : public ::testing::TestWithParam<LineCase> {};

// Stores the line and leaves the rest of the input.
TEST_P(ReadLine, StoresTheLine)
{
    const LineCase& c = GetParam();
    MemoryConsole memory(c.input);
    // The starting text is a marker that shows whether read_line stored anything.
    frontend::NameField field = "untouched";
    EXPECT_EQ(frontend::read_line(memory.console(), field), c.first);
    EXPECT_EQ(std::string(field), c.first_text);

    frontend::NameField next = "";
    const frontend::LineResult second = frontend::read_line(memory.console(), next);
    if (c.next_text.empty()) {
        EXPECT_EQ(second, frontend::LineResult::end_of_input);
    } else {
        EXPECT_EQ(second, frontend::LineResult::answer);
        EXPECT_EQ(std::string(next), c.next_text);
    }
}

using frontend::LineResult;
const std::string fifteen = "ABCDEFGHIJKLMNO";

// The count constructor of std::string repeats only a single char, too little for a multi-byte
// character.
std::string repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Sixty bytes but fifteen characters, so a limit counted in bytes would reject it.
const std::string emoji_15 = repeat("\xf0\x9f\x8e\xb5", 15);

// The carriage return of a line ending does not count toward the limit: fifteen letters with
// "\r\n" are still an answer. An overlong line is consumed through its feed, so the second read
// finds NEXT. The nul case passes its length, 11, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLine,
    ::testing::Values(
        LineCase{"plain", "SONG\nNEXT\n", LineResult::answer, "SONG", "NEXT"},
        LineCase{"crlf", "SONG\r\nNEXT\r\n", LineResult::answer, "SONG", "NEXT"},
        LineCase{"cr_inside_kept", "SO\rNG\n", LineResult::answer, "SO\rNG", ""},
        LineCase{"empty_line", "\nNEXT", LineResult::answer, "", "NEXT"},
        LineCase{"last_line_without_feed", "SONG", LineResult::answer, "SONG", ""},
        LineCase{"end_of_input", "", LineResult::end_of_input, "untouched", ""},
        LineCase{"fifteen", fifteen + "\nNEXT\n", LineResult::answer, fifteen, "NEXT"},
        LineCase{"fifteen_crlf", fifteen + "\r\nNEXT\n", LineResult::answer, fifteen, "NEXT"},
        LineCase{"sixteen", fifteen + "P\nNEXT\n", LineResult::too_long, "untouched", "NEXT"},
        LineCase{"sixteen_crlf", fifteen + "P\r\nNEXT\n", LineResult::too_long, "untouched",
                 "NEXT"},
        LineCase{"huge_line_dropped", std::string(100000, 'x') + "\nNEXT\n",
                 LineResult::too_long, "untouched", "NEXT"},
        LineCase{"nul", std::string("SO\0NG\nNEXT\n", 11), LineResult::holds_nul, "SO", "NEXT"},
        // The limit counts characters: fifteen of four bytes fill the field.
        LineCase{"fifteen_four_byte", emoji_15 + "\r\nNEXT\n", LineResult::answer, emoji_15,
                 "NEXT"},
        LineCase{"sixteen_four_byte", emoji_15 + "\xf0\x9f\x8e\xb5\nNEXT\n",
                 LineResult::too_long, "untouched", "NEXT"},
        LineCase{"sixteen_two_byte", repeat("\xc3\xa9", 16) + "\nNEXT\n", LineResult::too_long,
                 "untouched", "NEXT"},
        LineCase{"fifteen_broken_bytes", std::string(15, '\x80') + "\nNEXT\n", LineResult::answer,
                 std::string(15, '\x80'), "NEXT"},
        LineCase{"sixteen_broken_bytes", std::string(16, '\x80') + "\nNEXT\n",
                 LineResult::too_long, "untouched", "NEXT"}));

TEST(ReadKey, TakesOneByteAndLeavesTheRestForTheFirstLine)
{
    MemoryConsole memory("1SONG\n");
    char key = 0;
    // The key needs no line feed after it, and the line read below must then start at S.
    ASSERT_EQ(frontend::read_key(memory.console(), key), frontend::KeyResult::key);
    EXPECT_EQ(key, '1');
    frontend::NameField field{};
    ASSERT_EQ(frontend::read_line(memory.console(), field), frontend::LineResult::answer);
    EXPECT_STREQ(field, "SONG");
}

TEST(ReadKey, ReportsEndOfInput)
{
    MemoryConsole memory("");
    char key = 0;
    EXPECT_EQ(frontend::read_key(memory.console(), key), frontend::KeyResult::end_of_input);
}

} // namespace
