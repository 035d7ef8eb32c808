// The WebAssembly module's face to the page: the output's name for a picked
// file, the rate rule and one whole conversion, all through the native core.
// The page hands texts over in one shared buffer; the files are the host's
// handles 0 and 1 (sources) and 2 (the output), reached through the browser's
// platform layer.
#include <cstddef>
#include <cstring>

#include "convert/converters.h"
#include "frontend/characters.h"
#include "frontend/conversion_run.h"
#include "frontend/failure.h"
#include "frontend/modes.h"
#include "frontend/naming.h"
#include "frontend/sample_rate.h"
#include "platform/platform.h"

#define PCM2WAV_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

constexpr platform::FileHandle first_source = 0;
constexpr platform::FileHandle second_source = 1;
constexpr platform::FileHandle output_file = 2;

// Room for a file name (file systems allow 255 bytes) with ".wav" and the
// terminator, and for any rate answer.
constexpr std::size_t text_capacity = 1024;
char text[text_capacity + sizeof frontend::output_extension];

// The rate answer as the console takes it: an answer longer than a field is
// refused, any other goes to the rate rule.
bool rate_of_answer(std::uint32_t& rate)
{
    return frontend::count_characters(text, std::strlen(text)) <= frontend::name_capacity &&
           frontend::parse_sample_rate(text, rate) == frontend::RateResult::rate;
}

// The selector of menu key `key` (1 to 5); false for any other number.
bool selector_of(int key, frontend::ModeSelector& selector)
{
    return key >= 0 && key <= 9 && frontend::select_mode(static_cast<char>('0' + key), selector);
}

} // namespace

// The shared text buffer and its capacity in bytes, terminator included.
PCM2WAV_EXPORT("text") char* shared_text() { return text; }
PCM2WAV_EXPORT("text_capacity") std::size_t shared_text_capacity() { return text_capacity; }

// Turns the file name in the buffer into the output's name, in place, and
// returns its length in bytes.
PCM2WAV_EXPORT("output_name") std::size_t output_name()
{
    const std::size_t stem = frontend::output_stem_length(text);
    std::memcpy(text + stem, frontend::output_extension, sizeof frontend::output_extension);
    return stem + sizeof frontend::output_extension - 1;
}

// The failure's number when the rate answered in the buffer is refused, else
// 0: lets the page refuse a rate before it asks where to save.
PCM2WAV_EXPORT("check_rate") int check_rate()
{
    std::uint32_t rate = 0;
    return rate_of_answer(rate) ? 0 : static_cast<int>(frontend::Failure::invalid_sample_rate);
}

// One conversion in the mode of menu key `key` (1 to 5; 5 reads both
// sources), at the rate answered in the buffer. Returns 0 when the output is
// committed, else the failure's number for failure_text, with the output
// discarded. The rate is checked first, as the console asks it before it
// converts.
PCM2WAV_EXPORT("convert") int convert_sources(int key)
{
    platform::OutputFile output{};
    output.handle = output_file;
    frontend::ModeSelector selector{};
    frontend::Failure failure = frontend::Failure::none;
    std::uint32_t rate = 0;
    if (!selector_of(key, selector)) {
        failure = frontend::Failure::invalid_choice;
    } else if (!rate_of_answer(rate)) {
        failure = frontend::Failure::invalid_sample_rate;
    } else {
        convert::ConversionJob job{first_source,
                                   frontend::wants_second_source(selector) ? second_source
                                                                           : platform::no_file,
                                   &output, rate};
        failure = frontend::failure_of(frontend::convert_in_mode(selector, job));
    }
    platform::discard_output(output);
    return static_cast<int>(failure);
}

// The size in bytes of the file a conversion in the mode of menu key `key`
// would write for the host's sources, header included, for the page's
// progress bar; 0 when it would be refused as too large or for another key.
PCM2WAV_EXPORT("planned_size") double planned_size(int key)
{
    frontend::ModeSelector selector{};
    if (!selector_of(key, selector)) {
        return 0;
    }
    const bool two = frontend::wants_second_source(selector);
    std::uint64_t first_length = 0;
    std::uint64_t second_length = 0;
    std::uint64_t bytes = 0;
    if (!platform::file_length(first_source, first_length) ||
        (two && !platform::file_length(second_source, second_length)) ||
        !convert::planned_file_size(frontend::mode_of(selector), first_length, second_length,
                                    bytes)) {
        return 0;
    }
    return static_cast<double>(bytes);
}

// The number of the write failure, for an output that cannot even be begun.
PCM2WAV_EXPORT("write_failure") int write_failure()
{
    return static_cast<int>(frontend::Failure::write_failed);
}

// The console's one-line message of a failure number, line feed included.
PCM2WAV_EXPORT("failure_text") const char* failure_text(int failure)
{
    const char* format = frontend::failure_format(static_cast<frontend::Failure>(failure));
    return format != nullptr ? format : "";
}
