#include "convert/inspection.h"

#include <cstring>

namespace convert {
namespace {

std::uint16_t word_at(const unsigned char* bytes, std::size_t index)
{
    return static_cast<std::uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

std::uint16_t swapped(std::uint16_t word)
{
    return static_cast<std::uint16_t>((word >> 8) | (word << 8));
}

std::uint64_t step_between(std::uint16_t earlier, std::uint16_t later)
{
    const int difference = static_cast<std::int16_t>(later) - static_cast<std::int16_t>(earlier);
    return static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
}

bool begins_with(const unsigned char* bytes, std::size_t length, std::size_t at, const char* tag)
{
    const std::size_t tag_length = std::strlen(tag);
    return length >= at + tag_length && std::memcmp(bytes + at, tag, tag_length) == 0;
}

// An ID3v2 tag: "ID3", a major version of 2 to 4, a revision, flags, and a
// size of four 7-bit bytes.
bool is_id3_tag(const unsigned char* bytes, std::size_t length)
{
    if (!begins_with(bytes, length, 0, "ID3") || length < 10) {
        return false;
    }
    const bool version_known = bytes[3] >= 2 && bytes[3] <= 4 && bytes[4] != 0xFF;
    const bool size_is_7_bit = ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) == 0;
    return version_known && size_is_7_bit;
}

struct MpegFrame {
    unsigned version; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned layer;   // 3 Layer I, 2 Layer II, 1 Layer III
    unsigned rate_index;
    std::size_t length; // bytes, header included
};

// The MPEG audio frame whose header is at `at`, when the four bytes there
// are a valid one (no reserved or free-format field).
bool mpeg_frame_at(const unsigned char* bytes, std::size_t length, std::size_t at, MpegFrame& frame)
{
    if (length < at + 4 || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) {
        return false;
    }
    const unsigned version = (bytes[at + 1] >> 3) & 3;
    const unsigned layer = (bytes[at + 1] >> 1) & 3;
    const unsigned bitrate_index = bytes[at + 2] >> 4;
    const unsigned rate_index = (bytes[at + 2] >> 2) & 3;
    const unsigned padding = (bytes[at + 2] >> 1) & 1;
    const unsigned emphasis = bytes[at + 3] & 3;
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3 || emphasis == 2) {
        return false;
    }
    // kbit/s by bitrate index: MPEG-1 Layers I, II, III, then MPEG-2 and 2.5
    // Layer I, and Layers II and III.
    static constexpr unsigned short bitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static constexpr unsigned mpeg1_rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const unsigned table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const std::uint64_t bitrate = std::uint64_t{bitrates[table][bitrate_index]} * 1000;
    const unsigned rate = mpeg1_rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    std::uint64_t bytes_in_frame = 0;
    if (layer == 3) {
        bytes_in_frame = (12 * bitrate / rate + padding) * 4;
    } else if (layer == 1 && !mpeg1) {
        bytes_in_frame = 72 * bitrate / rate + padding;
    } else {
        bytes_in_frame = 144 * bitrate / rate + padding;
    }
    frame = {version, layer, rate_index, static_cast<std::size_t>(bytes_in_frame)};
    return true;
}

// Three MPEG audio frames in a row, alike in version, layer and rate, each
// header where the one before says it ends.
bool is_mpeg_audio(const unsigned char* bytes, std::size_t length)
{
    constexpr int frames_in_a_row = 3;
    MpegFrame first{};
    if (!mpeg_frame_at(bytes, length, 0, first)) {
        return false;
    }
    std::size_t at = first.length;
    for (int seen = 1; seen < frames_in_a_row; ++seen) {
        MpegFrame next{};
        if (!mpeg_frame_at(bytes, length, at, next) || next.version != first.version ||
            next.layer != first.layer || next.rate_index != first.rate_index) {
            return false;
        }
        at += next.length;
    }
    return true;
}

} // namespace

bool fits_twelve_bits(std::uint16_t word)
{
    return (word & 0xF000) == 0 || (word & 0xF800) == 0xF800;
}

void inspect_run(const unsigned char* bytes, std::size_t words, WordEvidence& evidence)
{
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint16_t word = word_at(bytes, i);
        evidence.wide_words += fits_twelve_bits(word) ? 0 : 1;
        evidence.nonzero_words += word != 0 ? 1 : 0;
        if (i > 0) {
            const std::uint16_t previous = word_at(bytes, i - 1);
            evidence.step_total += step_between(previous, word);
            evidence.swapped_step_total += step_between(swapped(previous), swapped(word));
        }
    }
    evidence.words += words;
    evidence.steps += words > 0 ? words - 1 : 0;
}

HeaderKind header_of(const unsigned char* bytes, std::size_t length)
{
    if (begins_with(bytes, length, 0, "RIFF") && begins_with(bytes, length, 8, "WAVE")) {
        return HeaderKind::wav;
    }
    if (begins_with(bytes, length, 0, "FORM") &&
        (begins_with(bytes, length, 8, "AIFF") || begins_with(bytes, length, 8, "AIFC"))) {
        return HeaderKind::aiff;
    }
    // The first metadata block of a FLAC stream is its STREAMINFO (type 0).
    if (begins_with(bytes, length, 0, "fLaC") && length > 4 && (bytes[4] & 0x7F) == 0) {
        return HeaderKind::flac;
    }
    // An Ogg page of stream structure version 0, with no unknown header flag.
    if (begins_with(bytes, length, 0, "OggS") && length > 5 && bytes[4] == 0 && bytes[5] <= 7) {
        return HeaderKind::ogg;
    }
    if (is_id3_tag(bytes, length) || is_mpeg_audio(bytes, length)) {
        return HeaderKind::mp3;
    }
    return HeaderKind::none;
}

InspectionFigures figures_of(const WordEvidence& evidence)
{
    InspectionFigures figures{};
    figures.words = evidence.words;
    if (evidence.steps > 0) {
        const double steps = static_cast<double>(evidence.steps);
        figures.swapped_roughness = (static_cast<double>(evidence.swapped_step_total) / steps + 1) /
                                    (static_cast<double>(evidence.step_total) / steps + 1);
    } else {
        figures.swapped_roughness = 1;
    }
    figures.wide_share = evidence.words > 0 ? static_cast<double>(evidence.wide_words) /
                                                  static_cast<double>(evidence.words)
                                            : 0;
    figures.silent = evidence.words > 0 && evidence.nonzero_words == 0;
    return figures;
}

SourceVerdict verdict_of(HeaderKind header, const InspectionFigures& figures, bool twelve_bit_mode)
{
    if (header != HeaderKind::none) {
        return SourceVerdict::has_header;
    }
    if (figures.silent) {
        return SourceVerdict::silent;
    }
    if (figures.words < min_judged_words) {
        return SourceVerdict::none;
    }
    if (figures.swapped_roughness * roughness_threshold <= 1) {
        return SourceVerdict::looks_swapped;
    }
    // Random bytes are as rough either way: only words that are smooth as
    // little-endian audio are taken for 16-bit audio.
    if (twelve_bit_mode && figures.wide_share >= wide_share_threshold &&
        figures.swapped_roughness >= roughness_threshold) {
        return SourceVerdict::looks_16_bit;
    }
    return SourceVerdict::none;
}

} // namespace convert
