// The WebAssembly module's face to the page: the output's name for a picked
// file, the rate rule and one whole conversion, all through the native core.
// The page hands texts over in one shared buffer; the files are the host's
// handles 0 and 1 (sources) and 2 (the output), reached through the browser's
// platform layer.
#include <cstddef>
#include <cstring>

#include "convert/converters.h"
#include "frontend/conversion_run.h"
#include "frontend/failure.h"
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

// The modes by the menu's keys, 1 to 5.
enum MenuKey { mono12 = 1, duplicate, left_only, right_only, two_sources };

struct FailureOf {
    convert::Failure converter;
    frontend::Failure run;
};

constexpr FailureOf failure_of[] = {
    {convert::Failure::source_too_large, frontend::Failure::source_too_large},
    {convert::Failure::insufficient_memory, frontend::Failure::insufficient_memory},
    {convert::Failure::read_failed, frontend::Failure::read_failed},
    {convert::Failure::write_failed, frontend::Failure::write_failed},
};

frontend::Failure run_failure(convert::Failure failure)
{
    for (const FailureOf& entry : failure_of) {
        if (entry.converter == failure) {
            return entry.run;
        }
    }
    return frontend::Failure::none;
}

convert::Failure dispatch(int key, convert::ConversionJob& job)
{
    using convert::ConversionMode;
    switch (key) {
    case mono12:
        return convert::convert_mono12(job);
    case duplicate:
        return convert::expand_mono_to_stereo(job, ConversionMode::MonoDuplicate);
    case left_only:
        return convert::expand_mono_to_stereo(job, ConversionMode::MonoLeftOnly);
    case right_only:
        return convert::expand_mono_to_stereo(job, ConversionMode::MonoRightOnly);
    default:
        return convert::interleave_two_mono(job);
    }
}

// The rate answer as the console takes it: an answer longer than a field is
// refused, any other goes to the rate rule.
bool rate_of_answer(std::uint32_t& rate)
{
    return std::strlen(text) <= frontend::name_capacity &&
           frontend::parse_sample_rate(text, rate) == frontend::RateResult::rate;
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
    frontend::Failure failure = frontend::Failure::invalid_sample_rate;
    std::uint32_t rate = 0;
    if (rate_of_answer(rate)) {
        convert::ConversionJob job{first_source,
                                   key == two_sources ? second_source : platform::no_file,
                                   &output, rate};
        failure = run_failure(dispatch(key, job));
    }
    platform::discard_output(output);
    return static_cast<int>(failure);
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
