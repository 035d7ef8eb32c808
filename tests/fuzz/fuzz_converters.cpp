// Each converter over arbitrary source bytes and lengths, both sources in the
// two-source mode. The input is laid out as
//   byte 0       the mode: 1 + byte % 5 (the menu key)
//   bytes 1-4    the sample rate: 1 + value % 1073741823
//   bytes 5-6    extra bytes appended to the first source: the top 2 bits
//                count whole blocks of the mode (0 to 3), the low 14 bits are
//                a signed offset from there (-8192 to 8191); below 0 is none
//   bytes 7-8    extra bytes appended to the second source, the same way
//   bytes 9-10   where the rest splits into the two sources (two-source mode)
//   byte 11      the seed of the appended bytes
//   the rest     the source bytes
// Missing layout bytes count as zero. The appended bytes let a tiny input
// reach sources several blocks long and end next to any block boundary; their
// words follow a pattern that no shift of it matches (below 2^32 words), so
// a lost, doubled or swapped block shows whatever the block size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/converters.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "wav/wav_header.h"

namespace {

using fuzz::Bytes;
using fuzz::require;

std::string scratch;
std::string first_path;
std::string second_path;
std::string output_path;

void remove_scratch()
{
    fuzz::remove_tree(scratch);
}

struct Layout {
    int mode;
    std::uint32_t rate;
    std::uint32_t first_extra;
    std::uint32_t second_extra;
    std::uint32_t split;
    std::uint32_t seed;
};

constexpr std::size_t layout_size = 12;

// Source bytes of one block of the mode's converter.
std::size_t block_bytes(int mode)
{
    return (mode == 1 ? convert::mono_block_samples : convert::stereo_block_samples) * 2;
}

// Bytes to append for a 16-bit layout value (see the layout above).
std::uint32_t extra_bytes(std::uint32_t value, int mode)
{
    const std::uint32_t low = value & 0x3FFFu;
    const std::int64_t offset = low < 0x2000u ? std::int64_t{low} : std::int64_t{low} - 0x4000;
    const std::int64_t bytes =
        static_cast<std::int64_t>((value >> 14) * block_bytes(mode)) + offset;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(bytes, 0));
}

Layout read_layout(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t raw[layout_size] = {};
    std::memcpy(raw, data, std::min(size, layout_size));
    const auto le = [&raw](std::size_t at, int width) {
        std::uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value = (value << 8) | raw[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    const int mode = 1 + raw[0] % 5;
    return Layout{mode,
                  1 + le(1, 4) % wav::max_sample_rate,
                  extra_bytes(le(5, 2), mode),
                  extra_bytes(le(7, 2), mode),
                  le(9, 2),
                  raw[11]};
}

void append_pattern(Bytes& source, std::uint32_t count, std::uint32_t seed)
{
    const std::size_t start = source.size();
    source.resize(start + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Word k is (k * 0x9E37 + (k >> 16) * 0x3C6F + seed * 0x101) mod 2^16:
        // the odd first factor makes any 65536 words in a row distinct, the
        // second shifts each run of 65536 words against the one before.
        const std::uint32_t k = i / 2;
        const std::uint32_t word = (k * 0x9E37u + (k >> 16) * 0x3C6Fu + seed * 0x0101u) & 0xFFFFu;
        source[start + i] = static_cast<unsigned char>(i % 2 == 0 ? word : word >> 8);
    }
}

platform::FileHandle open_fixture(const std::string& path)
{
    platform::FileHandle handle = platform::no_file;
    platform::FileIdentity identity{};
    require(platform::open_source(path.c_str(), handle, identity) == platform::OpenResult::opened,
            "open_source refused a regular file");
    return handle;
}

// The header fields read back, each checked against the others and the file.
void require_consistent_header(const Bytes& file, std::uint32_t channels, std::uint32_t rate)
{
    require(file.size() >= wav::header_size, "output shorter than a header");
    const auto le = [&file](std::size_t at, int width) {
        std::uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value = (value << 8) | file[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    const auto tag = [&file](std::size_t at) {
        return std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 4));
    };
    require(tag(0) == "RIFF" && tag(8) == "WAVE" && tag(12) == "fmt " && tag(36) == "data",
            "header tags");
    require(le(16, 4) == 16 && le(20, 2) == 1 && le(34, 2) == 16, "PCM 16-bit format chunk");
    const std::uint32_t data_size = le(40, 4);
    require(data_size == file.size() - wav::header_size,
            "data size field " + std::to_string(data_size) + " but " +
                std::to_string(file.size() - wav::header_size) + " bytes follow the header");
    require(le(4, 4) == data_size + 36, "RIFF size is not data size + 36");
    require(le(22, 2) == channels, "channel count of the mode");
    require(le(32, 2) == channels * 2, "block align of the mode");
    require(le(24, 4) == rate, "sample rate as given");
    require(std::uint64_t{le(28, 4)} == std::uint64_t{rate} * le(32, 2),
            "byte rate is not rate x block align");
    require(data_size % (channels * 2) == 0, "data is not whole frames");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = fuzz::make_scratch_dir("pcm2wav-converters");
    first_path = scratch + "/first.raw";
    second_path = scratch + "/second.raw";
    output_path = scratch + "/out.wav";
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Layout layout = read_layout(data, size);
    const std::uint8_t* rest = data + std::min(size, layout_size);
    const std::size_t rest_size = size - std::min(size, layout_size);
    const std::size_t split = layout.mode == 5 ? layout.split % (rest_size + 1) : rest_size;

    Bytes first(rest, rest + split);
    append_pattern(first, layout.first_extra, layout.seed);
    Bytes second;
    if (layout.mode == 5) {
        second.assign(rest + split, rest + rest_size);
        append_pattern(second, layout.second_extra, layout.seed ^ 0xA5u);
    }
    const std::vector<int> descriptors = fuzz::open_descriptors();
    fuzz::write_file(first_path, first);
    fuzz::write_file(second_path, second);
    unlink(output_path.c_str());

    convert::ConversionJob job{platform::no_file, platform::no_file, nullptr, layout.rate};
    job.first_source = open_fixture(first_path);
    if (layout.mode == 5) {
        job.second_source = open_fixture(second_path);
    }
    platform::OutputFile output;
    platform::FileIdentity output_identity{};
    require(platform::prepare_output(output_path.c_str(), output, output_identity),
            "prepare_output failed");
    job.output = &output;

    using convert::ConversionMode;
    convert::Failure failure = convert::Failure::none;
    switch (layout.mode) {
    case 1:
        failure = convert::convert_mono12(job);
        break;
    case 2:
        failure = convert::expand_mono_to_stereo(job, ConversionMode::MonoDuplicate);
        break;
    case 3:
        failure = convert::expand_mono_to_stereo(job, ConversionMode::MonoLeftOnly);
        break;
    case 4:
        failure = convert::expand_mono_to_stereo(job, ConversionMode::MonoRightOnly);
        break;
    default:
        failure = convert::interleave_two_mono(job);
        break;
    }
    require(failure == convert::Failure::none,
            "mode " + std::to_string(layout.mode) + " failed with code " +
                std::to_string(static_cast<int>(failure)));
    require(output.handle == platform::no_file, "a completed conversion left the output open");
    require(fuzz::open_descriptors() == descriptors,
            "a completed conversion left a file open");

    const Bytes written = fuzz::read_file(output_path);
    const std::uint32_t channels = layout.mode == 1 ? 1 : 2;
    require_consistent_header(written, channels, layout.rate);
    fuzz::require_same_file(written, fuzz::model_wav(layout.mode, layout.rate, first, second),
                            "mode " + std::to_string(layout.mode) + " output (first source " +
                                std::to_string(first.size()) + " bytes, second " +
                                std::to_string(second.size()) + ")");
    return 0;
}
