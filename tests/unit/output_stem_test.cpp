// The output-name rule for names that are not console answers (a file picked
// in the browser): the stem before the first dot, with no field limit.
#include "frontend/naming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct StemCase {
    const char* name;
    std::size_t stem;
};

void PrintTo(const StemCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class OutputStem : public ::testing::TestWithParam<StemCase> {};

// Ends at the first dot.
TEST_P(OutputStem, Of)
{
    EXPECT_EQ(frontend::output_stem_length(GetParam().name), GetParam().stem);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputStem,
    ::testing::Values(StemCase{"A.B.C", 1}, StemCase{"SONG", 4}, StemCase{"SONG.raw", 4},
                      StemCase{"", 0}, StemCase{".hidden", 0}, StemCase{"dump.", 4},
                      // Longer than any console field: no limit applies.
                      StemCase{"longer than any answer.raw", 22}));

// For every answer the console accepts, the stem gives the console's output name.
TEST(OutputStem, AgreesWithTheConsoleRule)
{
    for (const char* typed : {"SONG", "SONG.PCM", "A.B.C", "..\\SONG", "", "ABCDEFGHIJK.R"}) {
        SCOPED_TRACE(typed);
        frontend::NameField field{};
        std::strncpy(field, typed, frontend::name_capacity);
        frontend::NameField output{};
        ASSERT_TRUE(frontend::derive_output_name(field, output));
        EXPECT_EQ(std::string(typed, frontend::output_stem_length(typed)) +
                      frontend::output_extension,
                  output);
    }
}

} // namespace
