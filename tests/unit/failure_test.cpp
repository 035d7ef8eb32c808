// The failure texts as the browser edition takes them from the core.
#include "frontend/failure.h"

#include <gtest/gtest.h>

namespace {

using frontend::Failure;

TEST(FailureFormat, GivesTheConsoleLineOfEachFailure)
{
    struct Expected {
        Failure failure;
        const char* text;
    };
    // The line break is part of each text, so whoever prints one adds none.
    for (const Expected& e : {Expected{Failure::invalid_sample_rate, "Invalid sample rate.\n"},
                              Expected{Failure::source_too_large, "error : source file too large.\n"},
                              Expected{Failure::insufficient_memory, "insufficient memory.\n"},
                              Expected{Failure::read_failed, "error : read file failed.\n"},
                              Expected{Failure::write_failed, "error : write file failed.\n"}}) {
        // Compares characters, since equal literals need not share an address.
        EXPECT_STREQ(frontend::failure_format(e.failure), e.text);
    }
    // No failure has no text: the result is a null pointer, not an empty string, so it must be
    // checked before use as a format.
    EXPECT_EQ(frontend::failure_format(Failure::none), nullptr);
}

} // namespace
