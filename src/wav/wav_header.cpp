#include "wav/wav_header.h"

namespace wav {
namespace {

// Header layout (all numbers little-endian, tags ASCII without terminator):
//
//   offset  width  field              value
//   0       4      RIFF tag           "RIFF"
//   4       4      RIFF size          data size + 36
//   8       4      form tag           "WAVE"
//   12      4      format chunk tag   "fmt "
//   16      4      format chunk size  16
//   20      2      format tag         1 (PCM)
//   22      2      channels           1 or 2
//   24      4      sample rate        frames per second
//   28      4      byte rate          rate x block align
//   32      2      block align        channels x 2
//   34      2      bits per sample    16
//   36      4      data tag           "data"
//   40      4      data size          frames x block align
constexpr std::size_t riff_tag_at = 0;
constexpr std::size_t riff_size_at = 4;
constexpr std::size_t wave_tag_at = 8;
constexpr std::size_t fmt_tag_at = 12;
constexpr std::size_t fmt_size_at = 16;
constexpr std::size_t format_tag_at = 20;
constexpr std::size_t channels_at = 22;
constexpr std::size_t sample_rate_at = 24;
constexpr std::size_t byte_rate_at = 28;
constexpr std::size_t block_align_at = 32;
constexpr std::size_t bits_at = 34;
constexpr std::size_t data_tag_at = 36;
constexpr std::size_t data_size_at = 40;

constexpr std::uint32_t fmt_chunk_size = 16;
constexpr std::uint32_t pcm_format = 1;
// Bytes of the header counted by the RIFF size: all but the tag and the size.
constexpr std::uint64_t riff_overhead = header_size - 8;
constexpr std::uint64_t max_field = 0xFFFFFFFFu;

void put_tag(unsigned char* at, const char (&tag)[5])
{
    for (std::size_t i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(tag[i]);
    }
}

void put_le16(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFFu);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFFu);
}

void put_le32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFFu);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFFu);
    at[2] = static_cast<unsigned char>((value >> 16) & 0xFFu);
    at[3] = static_cast<unsigned char>((value >> 24) & 0xFFu);
}

} // namespace

std::uint64_t data_size_of(const WavLayout& layout)
{
    // frames never exceeds 2^63 / 4 for any file a 64-bit length can describe.
    return layout.frames * layout.channels * bytes_per_sample;
}

bool fits_wav_header(const WavLayout& layout)
{
    if (layout.channels < 1 || layout.channels > 2 || layout.sample_rate > max_sample_rate) {
        return false;
    }
    if (layout.frames > max_field / bytes_per_sample) {
        return false;
    }
    // The whole file, header included, stays within 2^32 - 1 bytes: then every
    // size field fits and every reader and file system takes the file.
    return data_size_of(layout) + header_size <= max_field;
}

bool build_wav_header(const WavLayout& layout, WavHeader& header)
{
    if (!fits_wav_header(layout)) {
        return false;
    }
    const auto data_size = static_cast<std::uint32_t>(data_size_of(layout));
    const std::uint32_t block_align = layout.channels * bytes_per_sample;
    unsigned char* bytes = header.bytes;
    put_tag(bytes + riff_tag_at, "RIFF");
    put_le32(bytes + riff_size_at, data_size + static_cast<std::uint32_t>(riff_overhead));
    put_tag(bytes + wave_tag_at, "WAVE");
    put_tag(bytes + fmt_tag_at, "fmt ");
    put_le32(bytes + fmt_size_at, fmt_chunk_size);
    put_le16(bytes + format_tag_at, pcm_format);
    put_le16(bytes + channels_at, layout.channels);
    put_le32(bytes + sample_rate_at, layout.sample_rate);
    put_le32(bytes + byte_rate_at, layout.sample_rate * block_align);
    put_le16(bytes + block_align_at, block_align);
    put_le16(bytes + bits_at, bits_per_sample);
    put_tag(bytes + data_tag_at, "data");
    put_le32(bytes + data_size_at, data_size);
    return true;
}

bool write_wav_header(platform::FileHandle output, const WavHeader& header)
{
    return platform::write_fully(output, header.bytes, header_size);
}

} // namespace wav
