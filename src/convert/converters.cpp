#include "convert/converters.h"

#include <algorithm>
#include <memory>
#include <new>

#include "convert/block_loop.h"
#include "wav/wav_header.h"

namespace convert {
namespace {

// Block buffers start on a cache line: the kernel's copies into the page
// cache run markedly slower from a buffer that does not (measured: writes
// from a buffer 16 bytes past a line, where a plain new puts a large block,
// took up to twice the time on tmpfs).
constexpr std::align_val_t buffer_alignment{64};

struct ReleaseBuffer {
    void operator()(unsigned char* bytes) const { ::operator delete[](bytes, buffer_alignment); }
};
using Buffer = std::unique_ptr<unsigned char[], ReleaseBuffer>;

Buffer obtain_buffer(std::size_t bytes)
{
    return Buffer(static_cast<unsigned char*>(
        ::operator new[](bytes, buffer_alignment, std::nothrow)));
}

// Whole sample words of a source of `length` bytes; a trailing odd byte is
// never a sample.
std::uint64_t whole_words(std::uint64_t length)
{
    return length / word_bytes;
}

bool measure_words(platform::FileHandle source, std::uint64_t& words)
{
    std::uint64_t length = 0;
    if (!platform::file_length(source, length)) {
        return false;
    }
    words = whole_words(length);
    return true;
}

// The file a conversion in `mode` produces from sources of these many words.
wav::WavLayout layout_for(ConversionMode mode, std::uint64_t first_words,
                          std::uint64_t second_words, std::uint32_t sample_rate)
{
    const std::uint64_t frames = mode == ConversionMode::TwoMonoInterleave
                                     ? std::max(first_words, second_words)
                                     : first_words;
    return {output_channels(mode), sample_rate, frames};
}

// Commits the output, then closes the sources. Only the output's close
// matters: it can be the moment a full disk or an I/O error shows.
Failure finish(ConversionJob& job)
{
    if (!platform::commit_output(*job.output)) {
        return Failure::write_failed;
    }
    platform::close_file(job.first_source);
    if (job.second_source != platform::no_file) {
        platform::close_file(job.second_source);
    }
    return Failure::none;
}

// Each converter builds its header before any buffer is asked for, so a source
// too large is refused first, and writes it only once the buffers exist, so a
// memory failure writes nothing.
Failure plan_header(const wav::WavLayout& layout, wav::WavHeader& header)
{
    if (!wav::build_wav_header(layout, header)) {
        return Failure::source_too_large;
    }
    return Failure::none;
}

// Writes the header, runs the block loop into the job's output and finishes.
Failure write_and_convert(ConversionJob& job, const wav::WavHeader& header, BlockLoop& loop)
{
    if (!wav::write_wav_header(job.output->handle, header)) {
        return Failure::write_failed;
    }
    loop.output = job.output->handle;
    const Failure failure = run_block_loop(loop);
    if (failure != Failure::none) {
        return failure;
    }
    return finish(job);
}

} // namespace

std::uint32_t output_channels(ConversionMode mode)
{
    return mode == ConversionMode::Mono12To16 ? 1 : 2;
}

wav::WavLayout planned_layout(ConversionMode mode, std::uint64_t first_length,
                              std::uint64_t second_length, std::uint32_t sample_rate)
{
    return layout_for(mode, whole_words(first_length), whole_words(second_length), sample_rate);
}

bool planned_file_size(ConversionMode mode, std::uint64_t first_length,
                       std::uint64_t second_length, std::uint64_t& bytes)
{
    const wav::WavLayout layout = planned_layout(mode, first_length, second_length, 0);
    if (!wav::fits_wav_header(layout)) {
        return false;
    }
    bytes = wav::header_size + wav::data_size_of(layout);
    return true;
}

Failure convert_mono12(ConversionJob& job)
{
    std::uint64_t words = 0;
    if (!measure_words(job.first_source, words)) {
        return Failure::read_failed;
    }
    wav::WavHeader header{};
    const Failure refused =
        plan_header(layout_for(ConversionMode::Mono12To16, words, 0, job.sample_rate), header);
    if (refused != Failure::none) {
        return refused;
    }
    const Buffer samples = obtain_buffer(mono_block_samples * word_bytes);
    if (!samples) {
        return Failure::insufficient_memory;
    }
    BlockLoop loop{};
    loop.feeds[0] = {job.first_source, words, samples.get()};
    loop.feed_count = 1;
    loop.block_samples = mono_block_samples;
    loop.samples_left = words;
    loop.transform = transform_of(ConversionMode::Mono12To16);
    loop.output_buffer = samples.get(); // converted in place
    loop.words_per_sample = 1;
    return write_and_convert(job, header, loop);
}

Failure expand_mono_to_stereo(ConversionJob& job, ConversionMode mode)
{
    const Transform rule = frame_rule(mode);
    std::uint64_t words = 0;
    if (rule == nullptr || !measure_words(job.first_source, words)) {
        return Failure::read_failed;
    }
    wav::WavHeader header{};
    const Failure refused = plan_header(layout_for(mode, words, 0, job.sample_rate), header);
    if (refused != Failure::none) {
        return refused;
    }
    const Buffer input = obtain_buffer(stereo_block_samples * word_bytes);
    const Buffer output = input ? obtain_buffer(stereo_block_samples * 2 * word_bytes) : Buffer();
    if (!input || !output) {
        return Failure::insufficient_memory;
    }
    BlockLoop loop{};
    loop.feeds[0] = {job.first_source, words, input.get()};
    loop.feed_count = 1;
    loop.block_samples = stereo_block_samples;
    loop.samples_left = words;
    loop.transform = rule;
    loop.output_buffer = output.get();
    loop.words_per_sample = 2;
    return write_and_convert(job, header, loop);
}

Failure interleave_two_mono(ConversionJob& job)
{
    std::uint64_t left_words = 0;
    std::uint64_t right_words = 0;
    if (!measure_words(job.first_source, left_words) ||
        !measure_words(job.second_source, right_words)) {
        return Failure::read_failed;
    }
    const wav::WavLayout layout =
        layout_for(ConversionMode::TwoMonoInterleave, left_words, right_words, job.sample_rate);
    wav::WavHeader header{};
    const Failure refused = plan_header(layout, header);
    if (refused != Failure::none) {
        return refused;
    }
    // Obtained in this order: first input, output, second input.
    const Buffer left = obtain_buffer(stereo_block_samples * word_bytes);
    const Buffer output = left ? obtain_buffer(stereo_block_samples * 2 * word_bytes) : Buffer();
    const Buffer right = output ? obtain_buffer(stereo_block_samples * word_bytes) : Buffer();
    if (!left || !output || !right) {
        return Failure::insufficient_memory;
    }
    BlockLoop loop{};
    loop.feeds[0] = {job.first_source, left_words, left.get()};
    loop.feeds[1] = {job.second_source, right_words, right.get()};
    loop.feed_count = 2;
    loop.block_samples = stereo_block_samples;
    loop.samples_left = layout.frames;
    loop.transform = transform_of(ConversionMode::TwoMonoInterleave);
    loop.output_buffer = output.get();
    loop.words_per_sample = 2;
    return write_and_convert(job, header, loop);
}

} // namespace convert
