// The failures that end a run, and their one-line reports.
#pragma once

#include <cstdio>

namespace frontend {

enum class Failure {
    none,
    invalid_choice,
    unexpected_end_of_input,
    name_too_long,
    invalid_name,
    cannot_open,          // names the file
    cannot_overwrite,     // names the output
    invalid_sample_rate,
    source_too_large,
    insufficient_memory,
    read_failed,
    write_failed,
};

// A failure and, for the messages that name a file, that file's name.
struct RunOutcome {
    Failure failure;
    const char* subject;
};

// The failure's one-line message as a printf format ending in a line feed,
// "%s" standing for the subject where it names a file; nullptr for none.
const char* failure_format(Failure failure);

// Prints the failure's one-line message on `out` in one piece, at once.
void report_failure(std::FILE* out, const RunOutcome& outcome);

// Ends the process after a failure: the abnormal-termination notice on
// standard error in one write, exit status 3, nothing flushed or closed.
[[noreturn]] void fatal_stop();

} // namespace frontend
