#include "frontend/run.h"

#include "convert/converters.h"
#include "frontend/modes.h"
#include "frontend/naming.h"
#include "frontend/sample_rate.h"

namespace frontend {
namespace {

constexpr char menu_title[] = "Please Enter Your Choice For RAW To WAV File Conversion:\n\n";
constexpr char after_key[] = "\n";
constexpr char one_moment[] = "  One Moment ...\n";
constexpr char first_source_prompt[] = "Source file name (.RAW) : ";
constexpr char second_source_prompt[] = "2nd Source file name (.RAW) : ";
constexpr char sample_rate_prompt[] = "Sample rate : ";

RunOutcome fail(Failure failure, const char* subject = nullptr)
{
    return RunOutcome{failure, subject};
}

bool failed(const RunOutcome& outcome)
{
    return outcome.failure != Failure::none;
}

// Prompts for a source name and derives the name to open from the answer.
RunOutcome ask_source(const Console& console, const char* prompt, NameField& typed,
                      NameField& source_name)
{
    say(console, prompt);
    switch (read_line(console, typed)) {
    case LineResult::answer:
        break;
    case LineResult::end_of_input:
        return fail(Failure::unexpected_end_of_input);
    case LineResult::too_long:
        return fail(Failure::name_too_long);
    case LineResult::holds_nul:
        return fail(Failure::invalid_name);
    }
    if (!derive_source_name(typed, source_name)) {
        return fail(Failure::name_too_long);
    }
    return fail(Failure::none);
}

RunOutcome open_named_source(const NameField& name, OpenSource& source)
{
    if (platform::open_source(name, source.handle, source.identity) !=
        platform::OpenResult::opened) {
        source.handle = platform::no_file;
        return fail(Failure::cannot_open, name);
    }
    return fail(Failure::none);
}

bool names_a_source(const ConversionRun& run, const platform::FileIdentity& identity)
{
    return platform::same_file(identity, run.first_source.identity) ||
           (run.second_source.handle != platform::no_file &&
            platform::same_file(identity, run.second_source.identity));
}

// Prepares the output, unless it is one of the open sources: replacing it
// would destroy the very samples about to be converted. The name is checked
// before the output is prepared, which a read-only source would fail, and the
// file it leads to again, in case the name changed in between.
RunOutcome create_output(ConversionRun& run)
{
    platform::FileIdentity identity{};
    if (platform::identity_of_name(run.output_name, identity) && names_a_source(run, identity)) {
        return fail(Failure::cannot_overwrite, run.output_name);
    }
    if (!platform::prepare_output(run.output_name, run.output, identity)) {
        return fail(Failure::cannot_open, run.output_name);
    }
    if (names_a_source(run, identity)) {
        platform::discard_output(run.output);
        return fail(Failure::cannot_overwrite, run.output_name);
    }
    return fail(Failure::none);
}

RunOutcome ask_sample_rate(const Console& console, ConversionRun& run)
{
    say(console, sample_rate_prompt);
    NameField answer{};
    // End of input is the empty answer; a NUL ends the answer's text.
    if (read_line(console, answer) == LineResult::too_long ||
        parse_sample_rate(answer, run.sample_rate) != RateResult::rate) {
        return fail(Failure::invalid_sample_rate);
    }
    return fail(Failure::none);
}

// Runs the chosen converter; a completed conversion has committed the output
// and closed the sources.
RunOutcome convert_run(ConversionRun& run)
{
    convert::ConversionJob job{run.first_source.handle, run.second_source.handle, &run.output,
                               run.sample_rate};
    const Failure failure = failure_of(convert_in_mode(run.mode, job));
    if (failure == Failure::none) {
        run.first_source.handle = platform::no_file;
        run.second_source.handle = platform::no_file;
    }
    return fail(failure);
}

// The steps from the rate to the end, once the output is prepared. On any
// failure the output is discarded, so an earlier file stays as it was and no
// part of a new one is left.
RunOutcome rate_and_convert(const Console& console, ConversionRun& run)
{
    RunOutcome outcome = ask_sample_rate(console, run);
    if (!failed(outcome)) {
        outcome = convert_run(run);
    }
    if (failed(outcome)) {
        platform::discard_output(run.output);
    }
    return outcome;
}

} // namespace

RunOutcome run_conversion(const Console& console, ConversionRun& run)
{
    say(console, menu_title);
    for (const MenuEntry& entry : menu) {
        say(console, entry.line);
    }
    char key = 0;
    const KeyResult key_result = read_key(console, key);
    say(console, after_key);
    say(console, one_moment);
    if (key_result == KeyResult::end_of_input) {
        return fail(Failure::unexpected_end_of_input);
    }
    if (!select_mode(key, run.mode)) {
        return fail(Failure::invalid_choice);
    }

    // Every name is checked before anything is opened or created.
    RunOutcome outcome =
        ask_source(console, first_source_prompt, run.typed_name, run.first_source_name);
    if (failed(outcome)) {
        return outcome;
    }
    if (!derive_output_name(run.typed_name, run.output_name)) {
        return fail(Failure::name_too_long);
    }
    outcome = open_named_source(run.first_source_name, run.first_source);
    if (failed(outcome)) {
        return outcome;
    }
    if (wants_second_source(run.mode)) {
        outcome = ask_source(console, second_source_prompt, run.typed_second_name,
                             run.second_source_name);
        if (failed(outcome)) {
            return outcome;
        }
        outcome = open_named_source(run.second_source_name, run.second_source);
        if (failed(outcome)) {
            return outcome;
        }
    }
    outcome = create_output(run);
    if (failed(outcome)) {
        return outcome;
    }
    return rate_and_convert(console, run);
}

void release_run_files(ConversionRun& run)
{
    // cppcheck-suppress constVariable ; the handles are reset through these pointers
    platform::FileHandle* handles[] = {&run.first_source.handle, &run.second_source.handle};
    for (platform::FileHandle* handle : handles) {
        if (*handle != platform::no_file) {
            platform::close_file(*handle);
            *handle = platform::no_file;
        }
    }
    platform::discard_output(run.output);
}

} // namespace frontend
