// The WebAssembly module's face to the page: the output's name for a picked
// file, the rate rule, one whole conversion and the preview of one (its plan,
// words converted at a few places, the header of an excerpt, what the words
// read and the answers look like), all through the native core; and the
// CRC-32 and the records of the ZIP archive that a batch's outputs go into.
// The page hands texts over in one shared buffer; the files are the host's
// handles 0 and 1 (sources) and 2 (the output), reached through the browser's
// platform layer.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "browser/crc32.h"
#include "browser/zip_records.h"
#include "convert/block_loop.h"
#include "convert/converters.h"
#include "convert/inspection.h"
#include "convert/transforms.h"
#include "frontend/characters.h"
#include "frontend/conversion_run.h"
#include "frontend/failure.h"
#include "frontend/modes.h"
#include "frontend/naming.h"
#include "frontend/sample_rate.h"
#include "platform/platform.h"
#include "wav/wav_header.h"

#define PCM2WAV_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

constexpr platform::FileHandle first_source = 0;
constexpr platform::FileHandle second_source = 1;
constexpr platform::FileHandle output_file = 2;

// Room for a file name (file systems allow 255 bytes) with ".wav" and the
// terminator, and for any rate answer.
constexpr std::size_t text_capacity = 1024;
char text[text_capacity + sizeof frontend::output_extension];

// The preview converts at most this many words of each source at a time. Its
// buffers are the module's own, apart from the conversion's: the page thread
// runs the preview in an instance of its own.
constexpr std::size_t preview_words = 16384;
alignas(8) unsigned char preview_input[convert::max_feeds][preview_words * convert::word_bytes];
alignas(8) unsigned char preview_output[preview_words * 2 * convert::word_bytes];

// The excerpt that the page plays: the first ten seconds of the output, at
// most 2^20 frames (4 MiB of stereo data) whatever the rate.
constexpr std::uint64_t excerpt_seconds = 10;
constexpr std::uint64_t max_excerpt_frames = std::uint64_t{1} << 20;

// What preview_plan found, for the page to read as numbers.
enum PlanField {
    plan_channels,
    plan_rate,        // 0 for a refused rate
    plan_file_bytes,  // header and data
    plan_data_bytes,
    plan_frames,
    plan_excerpt_frames,
    // How the rate answer was read, where it is likely not what was meant.
    plan_rate_defaulted,     // 1: no rate given, the default taken
    plan_rate_read_bytes,    // bytes of the answer read, when it stopped early
    plan_rate_far_below,     // 1: a rate below any audio rate
    // The sources' lengths, as the converter treats them.
    plan_first_odd,          // 1: a trailing half word, left out
    plan_second_odd,
    plan_shorter_source,     // two-source mode: 1 or 2, the shorter source; 0 when equal
    plan_silent_frames,      // the frames its channel ends in silence for
    plan_fields,
};
double plan[plan_fields];

// Where the page puts the bytes whose CRC-32 it wants, in an instance of its
// own: a block of the output is copied here in pieces of this size.
constexpr std::size_t checksum_bytes = 256 * 1024;
unsigned char checksum_input[checksum_bytes];
wav::WavHeader excerpt_header;

// What the preview's reads of each source have shown so far, and the first
// bytes of each, for the notes on the sources.
convert::WordEvidence evidence[convert::max_feeds];
unsigned char source_heads[convert::max_feeds][convert::header_probe_bytes];

// What inspect_source found, for the page to read as numbers.
enum InspectionField {
    inspection_verdict, // a convert::SourceVerdict
    inspection_header,  // a convert::HeaderKind
    inspection_words,
    inspection_swapped_roughness,
    inspection_wide_share,
    inspection_fields,
};
double inspection[inspection_fields];

// The rate answer as the console takes it: an answer longer than a field is
// refused, any other goes to the rate rule.
bool answer_fits()
{
    return frontend::count_characters(text, std::strlen(text)) <= frontend::name_capacity;
}

bool rate_of_answer(std::uint32_t& rate)
{
    return answer_fits() && frontend::parse_sample_rate(text, rate) == frontend::RateResult::rate;
}

// The sources' lengths as the converter treats them: a trailing odd byte
// left out, and in the two-source mode the shorter source's channel silent
// to the end of the longer.
void note_lengths(std::uint64_t first_length, std::uint64_t second_length, bool two)
{
    plan[plan_first_odd] = first_length % convert::word_bytes;
    if (!two) {
        return;
    }
    plan[plan_second_odd] = second_length % convert::word_bytes;
    const std::uint64_t first_words = first_length / convert::word_bytes;
    const std::uint64_t second_words = second_length / convert::word_bytes;
    if (first_words != second_words) {
        plan[plan_shorter_source] = first_words < second_words ? 1 : 2;
        plan[plan_silent_frames] = static_cast<double>(
            first_words < second_words ? second_words - first_words : first_words - second_words);
    }
}

// How the rule read the rate answer, where that is likely not what was meant.
void note_rate(const frontend::RateReading& reading)
{
    if (reading.result != frontend::RateResult::rate) {
        return;
    }
    plan[plan_rate_defaulted] = reading.defaulted ? 1 : 0;
    plan[plan_rate_read_bytes] = reading.stopped_early ? static_cast<double>(reading.read_bytes) : 0;
    plan[plan_rate_far_below] = (!reading.defaulted && reading.rate < frontend::lowest_audio_rate) ? 1 : 0;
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

// The plan of a conversion in the mode of menu key `key` at the rate answered
// in the buffer, for sources of these lengths in bytes (the second counts in
// the two-source mode only), in the fields that preview_plan_fields points
// to; with the excerpt's header at preview_header. Returns 0, or the number
// of the failure a conversion would meet first: a key that is no mode, a
// refused rate (its field stays 0), a source too large (the sizes stay 0).
PCM2WAV_EXPORT("preview_plan") int preview_plan(int key, double first_length, double second_length)
{
    for (double& field : plan) {
        field = 0;
    }
    frontend::ModeSelector selector{};
    if (!selector_of(key, selector)) {
        return static_cast<int>(frontend::Failure::invalid_choice);
    }
    std::uint32_t rate = 0;
    const bool rate_taken = rate_of_answer(rate);
    const wav::WavLayout layout = convert::planned_layout(
        frontend::mode_of(selector), static_cast<std::uint64_t>(first_length),
        frontend::wants_second_source(selector) ? static_cast<std::uint64_t>(second_length) : 0,
        rate_taken ? rate : frontend::default_sample_rate);
    plan[plan_channels] = layout.channels;
    plan[plan_rate] = rate_taken ? rate : 0;
    if (rate_taken) {
        note_rate(frontend::read_sample_rate(text));
    }
    note_lengths(static_cast<std::uint64_t>(first_length), static_cast<std::uint64_t>(second_length),
                 frontend::wants_second_source(selector));
    const bool fits = wav::fits_wav_header(layout);
    if (fits) {
        const std::uint64_t data_bytes = wav::data_size_of(layout);
        plan[plan_file_bytes] = static_cast<double>(wav::header_size + data_bytes);
        plan[plan_data_bytes] = static_cast<double>(data_bytes);
        plan[plan_frames] = static_cast<double>(layout.frames);
    }
    if (!rate_taken) {
        return static_cast<int>(frontend::Failure::invalid_sample_rate);
    }
    if (!fits) {
        return static_cast<int>(frontend::Failure::source_too_large);
    }
    wav::WavLayout excerpt = layout;
    excerpt.frames = std::min({layout.frames, std::uint64_t{rate} * excerpt_seconds,
                               max_excerpt_frames});
    plan[plan_excerpt_frames] = static_cast<double>(excerpt.frames);
    wav::build_wav_header(excerpt, excerpt_header);
    return 0;
}

PCM2WAV_EXPORT("preview_plan_fields") const double* preview_plan_fields() { return plan; }
PCM2WAV_EXPORT("preview_header") const unsigned char* preview_header() { return excerpt_header.bytes; }

// Where the page puts the words of source `index` (0 or 1) for
// preview_convert, and how many words each holds at most.
PCM2WAV_EXPORT("preview_input") unsigned char* preview_input_of(int index)
{
    return preview_input[index == 1 ? 1 : 0];
}
PCM2WAV_EXPORT("preview_words") std::size_t preview_capacity() { return preview_words; }
PCM2WAV_EXPORT("preview_output") const unsigned char* preview_output_bytes() { return preview_output; }

// Converts `frames` frames (at most preview_words) in the mode of menu key
// `key` from the bytes the page put at preview_input, `first_bytes` and
// `second_bytes` of them, into preview_output; as the block loop does, a
// source's words past what it gave are silence and a trailing odd byte is no
// sample. Returns the bytes of output, 0 for another key or too many frames.
PCM2WAV_EXPORT("preview_convert")
std::size_t preview_convert(int key, std::size_t frames, std::size_t first_bytes,
                            std::size_t second_bytes)
{
    frontend::ModeSelector selector{};
    if (!selector_of(key, selector) || frames > preview_words) {
        return 0;
    }
    const convert::ConversionMode mode = frontend::mode_of(selector);
    const std::size_t given[convert::max_feeds] = {first_bytes, second_bytes};
    for (std::size_t feed = 0; feed < convert::max_feeds; ++feed) {
        const std::size_t words = std::min(given[feed] / convert::word_bytes, frames);
        std::memset(preview_input[feed] + words * convert::word_bytes, 0,
                    (frames - words) * convert::word_bytes);
    }
    const unsigned char* const inputs[convert::max_feeds] = {preview_input[0], preview_input[1]};
    convert::transform_of(mode)(inputs, preview_output, frames);
    return frames * convert::output_channels(mode) * convert::word_bytes;
}

// Forgets what earlier reads showed, for the reads of new choices.
PCM2WAV_EXPORT("inspection_reset") void inspection_reset()
{
    for (convert::WordEvidence& each : evidence) {
        each = {};
    }
}

// Adds the first `bytes` (whole words) at preview_input(index), one run of
// neighbouring words of source `index`, to what its reads have shown.
PCM2WAV_EXPORT("inspect_words") void inspect_words(int index, std::size_t bytes)
{
    const int feed = index == 1 ? 1 : 0;
    convert::inspect_run(preview_input[feed],
                         std::min(bytes, sizeof preview_input[feed]) / convert::word_bytes,
                         evidence[feed]);
}

// Where the page puts the first bytes of source `index`, and how many it may.
PCM2WAV_EXPORT("source_head") unsigned char* source_head(int index)
{
    return source_heads[index == 1 ? 1 : 0];
}
PCM2WAV_EXPORT("source_head_capacity") std::size_t source_head_capacity()
{
    return convert::header_probe_bytes;
}

// Judges source `index` for a conversion in the mode of menu key `key`, from
// its reads so far and its first `head_bytes` bytes at source_head, into the
// fields at inspection_fields; returns the verdict's number.
PCM2WAV_EXPORT("inspect_source") int inspect_source(int key, int index, std::size_t head_bytes)
{
    const int feed = index == 1 ? 1 : 0;
    frontend::ModeSelector selector{};
    const bool twelve_bit = selector_of(key, selector) &&
                            frontend::mode_of(selector) == convert::ConversionMode::Mono12To16;
    const convert::HeaderKind header =
        convert::header_of(source_heads[feed], std::min(head_bytes, convert::header_probe_bytes));
    const convert::InspectionFigures figures = convert::figures_of(evidence[feed]);
    const convert::SourceVerdict verdict = convert::verdict_of(header, figures, twelve_bit);
    inspection[inspection_verdict] = static_cast<double>(verdict);
    inspection[inspection_header] = static_cast<double>(header);
    inspection[inspection_words] = static_cast<double>(figures.words);
    inspection[inspection_swapped_roughness] = figures.swapped_roughness;
    inspection[inspection_wide_share] = figures.wide_share;
    return static_cast<int>(verdict);
}

PCM2WAV_EXPORT("inspection_fields") const double* inspection_fields() { return inspection; }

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

// The buffer for crc32 and its size in bytes.
PCM2WAV_EXPORT("checksum_input") unsigned char* checksum_buffer() { return checksum_input; }
PCM2WAV_EXPORT("checksum_bytes") std::size_t checksum_capacity() { return checksum_bytes; }

// The CRC-32 `crc` of the bytes so far (0 at first) carried on over the
// first `size` bytes of the buffer (at most checksum_bytes), which it uses up.
PCM2WAV_EXPORT("crc32") std::uint32_t crc32(std::uint32_t crc, std::size_t size)
{
    return browser::crc32_update_in_place(crc, checksum_input, std::min(size, checksum_bytes));
}

// A ZIP record built by one of the calls below, from the entry whose name
// (UTF-8, `name_bytes` of it) the page put in the shared text buffer; sizes
// and offsets come as doubles, exact below 2^53, as planned_size gives them.
namespace {

alignas(8) unsigned char zip_record[browser::zip_record_capacity];
std::uint16_t zip_time = 0;
std::uint16_t zip_date = 0;

browser::ZipEntry zip_entry_of(std::size_t name_bytes, double size, double offset, std::uint32_t crc)
{
    return {text, std::min(name_bytes, text_capacity), static_cast<std::uint64_t>(size), crc,
            static_cast<std::uint64_t>(offset), zip_time, zip_date};
}

} // namespace

PCM2WAV_EXPORT("zip_record") const unsigned char* zip_record_bytes() { return zip_record; }
PCM2WAV_EXPORT("zip_max_name_bytes") std::size_t zip_max_name_bytes()
{
    return std::min(browser::zip_max_name_bytes, text_capacity - 1);
}

// The local time that every entry of the archive is stamped with.
PCM2WAV_EXPORT("zip_stamp") void zip_stamp(int year, int month, int day, int hour, int minute, int second)
{
    zip_time = browser::zip_dos_time(hour, minute, second);
    zip_date = browser::zip_dos_date(year, month, day);
}

// The room an entry's local header takes, 0 for a name that may not be an
// entry's.
PCM2WAV_EXPORT("zip_local_bytes") std::size_t zip_local_bytes(std::size_t name_bytes, double size, double offset)
{
    const browser::ZipEntry entry = zip_entry_of(name_bytes, size, offset, 0);
    return browser::zip_name_is_safe(entry.name, entry.name_bytes) ? browser::zip_local_header_bytes(entry) : 0;
}

// Each builds its record at zip_record and returns its length (0 for a name
// that may not be an entry's).
PCM2WAV_EXPORT("zip_local_header")
std::size_t zip_local_header(std::size_t name_bytes, double size, double offset, std::uint32_t crc)
{
    return browser::zip_local_header(zip_entry_of(name_bytes, size, offset, crc), zip_record);
}

PCM2WAV_EXPORT("zip_central_header")
std::size_t zip_central_header(std::size_t name_bytes, double size, double offset, std::uint32_t crc)
{
    return browser::zip_central_header(zip_entry_of(name_bytes, size, offset, crc), zip_record);
}

PCM2WAV_EXPORT("zip_end_records")
std::size_t zip_end_records(double entries, double directory_offset, double directory_bytes)
{
    return browser::zip_end_records(static_cast<std::uint64_t>(entries), static_cast<std::uint64_t>(directory_offset),
                                    static_cast<std::uint64_t>(directory_bytes), zip_record);
}
