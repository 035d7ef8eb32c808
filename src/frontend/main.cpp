// pcm2wav: converts headerless 16-bit PCM sample files into WAV files through
// a short console dialogue. It takes no arguments.
#include <cstdio>

#include "frontend/run.h"
#include "platform/platform.h"

int main()
{
    // Before anything is opened: no file may end up on a standard descriptor.
    if (!platform::prepare_standard_streams()) {
        frontend::fatal_stop();
    }
    const frontend::Console console{stdin, stdout};
    frontend::ConversionRun run{};
    const frontend::RunOutcome outcome = frontend::run_conversion(console, run);
    if (outcome.failure != frontend::Failure::none) {
        frontend::report_failure(console.output, outcome);
        frontend::fatal_stop();
    }
    return 0;
}
