// What a few reads of a source say about it, before anything is converted:
// whether its words look like audio stored the other way round, whether they
// use all 16 bits, whether they are all 0, and whether the source begins with
// a known file's header. Given bytes, it returns numbers and a verdict; it
// reads nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace convert {

// Sums over runs of neighbouring words, each word little-endian as the
// converters read it. Steps are taken within a run only, never across two.
struct WordEvidence {
    std::uint64_t words;
    std::uint64_t steps;
    std::uint64_t step_total;         // |word - previous word|, as read
    std::uint64_t swapped_step_total; // the same with each word's two bytes swapped
    std::uint64_t wide_words;         // words that do not fit 12 bits
    std::uint64_t nonzero_words;
};

// Adds the `words` whole words at `bytes`, one run of neighbours, to `evidence`.
void inspect_run(const unsigned char* bytes, std::size_t words, WordEvidence& evidence);

// A word fits 12 bits as signed 12-bit data (its top five bits all equal) or
// as unsigned 12-bit data (its top four bits 0).
bool fits_twelve_bits(std::uint16_t word);

enum class HeaderKind { none, wav, aiff, flac, ogg, mp3 };

// Bytes of a source's beginning that header_of needs to see: enough for
// three MPEG audio frames of the longest kind.
inline constexpr std::size_t header_probe_bytes = 4096;

// The kind of file whose header the source's first `length` bytes begin
// with, or none. A bare MPEG audio frame header counts only when two more
// follow it exactly where its length says, as raw samples can begin with the
// sync's bytes but almost never line up three times.
HeaderKind header_of(const unsigned char* bytes, std::size_t length);

// The evidence as the page shows and the thresholds judge it.
struct InspectionFigures {
    std::uint64_t words;
    // Mean step between neighbours with the bytes swapped over the mean step
    // as read, each plus 1 so that near-silence weighs towards 1: well above
    // 1 for little-endian audio, well below for audio stored high byte
    // first, about 1 for random bytes.
    double swapped_roughness;
    double wide_share; // share of the words that do not fit 12 bits
    bool silent;       // words were read and every one is 0
};

InspectionFigures figures_of(const WordEvidence& evidence);

enum class SourceVerdict {
    none,
    has_header,    // already a WAV, AIFF, FLAC, Ogg or MP3 file
    silent,        // every word read is 0
    looks_swapped, // looks like audio stored high byte first
    looks_16_bit,  // the 12-bit mode on words that look like 16-bit audio
};

// Fewest words on which the roughness and the width are judged at all.
inline constexpr std::uint64_t min_judged_words = 512;
// Swapping the bytes must make the words at least this many times rougher
// (or smoother, for a swapped source). Measured on 44 real recordings read as
// the preview reads them: 4.0 to 307 as recorded, 0.003 to 0.25 swapped;
// random bytes give 0.98 to 1.02 on 12800 words, 0.85 to 1.18 on 512.
inline constexpr double roughness_threshold = 1.5;
// Share of words outside 12 bits that marks 16-bit audio: 12-bit data has
// none at all, and the recordings 1.1 % to 80 %.
inline constexpr double wide_share_threshold = 0.005;

// The one thing worth saying about a source, the strongest first: a header,
// silence, swapped bytes, then (in the 12-bit mode) 16-bit audio. Weak
// evidence gives none.
SourceVerdict verdict_of(HeaderKind header, const InspectionFigures& figures, bool twelve_bit_mode);

} // namespace convert
