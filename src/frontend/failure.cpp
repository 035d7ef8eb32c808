#include "frontend/failure.h"

#include "platform/platform.h"

namespace frontend {
namespace {

constexpr int failure_exit_status = 3;
constexpr char abnormal_termination[] = "\r\nabnormal program termination\r\n";

struct FailureText {
    Failure failure;
    const char* format; // printf format; %s is the subject where there is one
};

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
    if (format != nullptr) {
        static_cast<void>(std::fprintf(out, format,
                                       outcome.subject != nullptr ? outcome.subject : ""));
        static_cast<void>(std::fflush(out));
    }
}

void fatal_stop()
{
    platform::write_error_and_exit(abnormal_termination, sizeof abnormal_termination - 1,
                                   failure_exit_status);
}

} // namespace frontend
