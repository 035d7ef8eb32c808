/*
 * Looks up the message for a failure, prints it and ends the process. Reporting has to come before
 * fatal_stop, which does not return.
 */
#include "frontend/failure.h"

#include <cstddef>
#include <cstdio>

#include "frontend/conversion_run.h"
#include "platform/platform.h"

namespace frontend {
namespace {

constexpr int failure_exit_status = 3;
constexpr char abnormal_termination[] = "\r\nabnormal program termination\r\n";

// Room for the longest message with the longest name a field holds.
constexpr std::size_t message_capacity = 64 + name_field_bytes;

struct FailureText {
    Failure failure;
    const char* format; // printf format; %s is the subject where there is one
};

// Failure::none has no row, so its lookup gives nullptr and report_failure prints nothing; a new
// failure needs a row to be reported.
constexpr FailureText failure_texts[] = {
    {Failure::invalid_choice, "Invalid choice.\n"},
    {Failure::unexpected_end_of_input, "Unexpected end of input.\n"},
    {Failure::name_too_long, "Name too long.\n"},
    {Failure::invalid_name, "Invalid name.\n"},
    {Failure::cannot_open, "Can not open %s.\n"},
    {Failure::cannot_overwrite, "Can not overwrite source %s.\n"},
    {Failure::invalid_sample_rate, "Invalid sample rate.\n"},
    {Failure::source_too_large, "error : source file too large.\n"},
    {Failure::insufficient_memory, "insufficient memory.\n"},
    {Failure::read_failed, "error : read file failed.\n"},
    {Failure::write_failed, "error : write file failed.\n"},
};

} // namespace

const char* failure_format(Failure failure)
{
    for (const FailureText& text : failure_texts) {
        if (text.failure == failure) {
            return text.format;
        }
    }
    return nullptr;
}

void report_failure(std::FILE* out, const RunOutcome& outcome)
{
    const char* format = failure_format(outcome.failure);
    if (format == nullptr) {
        return;
    }
    char message[message_capacity];
    // Formats without %s ignore the extra argument. The empty string stands in for a null subject,
    // which %s must not be given.
    const int length =
        std::snprintf(message, sizeof message, format, outcome.subject != nullptr ? outcome.subject : "");
    if (length > 0) {
        const auto size = static_cast<std::size_t>(length);
        // snprintf returns the length the full message would have had, not what it stored. With
        // the 124-byte buffer, a result of 130 is cut to the 123 bytes before the terminator.
        platform::write_text(out, message, size < sizeof message ? size : sizeof message - 1);
    }
}

void fatal_stop()
{
    // The size less one keeps the terminating NUL out of the notice.
    platform::write_error_and_exit(abnormal_termination, sizeof abnormal_termination - 1,
                                   failure_exit_status);
}

} // namespace frontend
