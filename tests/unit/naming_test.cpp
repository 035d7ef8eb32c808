/*
 * Runs one table of typed answers through derive_source_name and derive_output_name and compares
 * the verdict and the resulting name. The two derivations are judged separately, since an answer
 * can give a source name and yet no output name. The table pins the limit from both sides: a name
 * of 15 characters is accepted and one of 16 refused, counted in characters and not in bytes.
 */
#include "frontend/naming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct NamingCase {
    const char* typed;
    const char* source;  // nullptr: refused
    const char* output;  // nullptr: refused
    const char* label = nullptr;  // the case's name where the answer is too long to be one
};

// GoogleTest finds this overload through the type's namespace, so it has to stay beside
// NamingCase.
void PrintTo(const NamingCase& c, std::ostream* os)
{
    if (c.label != nullptr) {
        *os << c.label;
    } else {
        *os << '"' << c.typed << '"';
    }
}

class Naming : public ::testing::TestWithParam<NamingCase> {};

// Derives the source's and the output's names from the answer.
TEST_P(Naming, Of)
{
    const NamingCase& c = GetParam();
    frontend::NameField typed{};
    // strncpy adds no terminator when the answer fills the whole count, so an answer added to the
    // table has to be shorter than name_field_bytes.
    std::strncpy(typed, c.typed, frontend::name_field_bytes);
    // Filled with other bytes, so a name without its terminator shows.
    frontend::NameField source;
    frontend::NameField output;
    std::memset(source, 'S', sizeof source);
    std::memset(output, 'O', sizeof output);

    // A wrong verdict ends the case here, before a buffer that may not have been filled in is read
    // as a string.
    ASSERT_EQ(frontend::derive_source_name(typed, source), c.source != nullptr);
    if (c.source != nullptr) {
        EXPECT_STREQ(source, c.source);
    }
    ASSERT_EQ(frontend::derive_output_name(typed, output), c.output != nullptr);
    if (c.output != nullptr) {
        EXPECT_STREQ(output, c.output);
    }
}

// The source keeps an answer that has a dot and otherwise gains .raw; the output is the part
// before the first dot plus .wav. ABCDEFGHIJKL has 12 characters, so either extension would make
// 16 and both names are refused, while ABCDEFGHIJKL.R stands as a source of 14 and still fails as
// an output. The leading dot of ..\SONG leaves an empty stem, hence .wav alone.
INSTANTIATE_TEST_SUITE_P(
    Answers, Naming,
    ::testing::Values(NamingCase{"SONG", "SONG.raw", "SONG.wav"},
                      NamingCase{"SONG.PCM", "SONG.PCM", "SONG.wav"},
                      NamingCase{"A.B.C", "A.B.C", "A.wav"},
                      NamingCase{"..\\SONG", "..\\SONG", ".wav"},
                      NamingCase{"", ".raw", ".wav"},
                      NamingCase{"ABCDEFGHIJK", "ABCDEFGHIJK.raw", "ABCDEFGHIJK.wav"},
                      NamingCase{"ABCDEFGHIJKL", nullptr, nullptr},
                      NamingCase{"ABCDEFGHIJK.R", "ABCDEFGHIJK.R", "ABCDEFGHIJK.wav"},
                      NamingCase{"ABCDEFGHIJKL.R", "ABCDEFGHIJKL.R", nullptr},
                      NamingCase{"ABCDEFGHIJKLMN.", "ABCDEFGHIJKLMN.", nullptr},
                      NamingCase{".ABCDEFGHIJKLMN", ".ABCDEFGHIJKLMN", ".wav"},
                      // Eleven and twelve characters of two bytes each.
                      NamingCase{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.raw",
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.wav"},
                      NamingCase{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                 "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                                 nullptr, nullptr},
                      // Eleven characters of four bytes before the dot: 15 in all.
                      NamingCase{"\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5.RAW",
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5.RAW",
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                                 "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5.wav",
                                 "eleven 4-byte emoji + .RAW"}));

} // namespace
