/*
 * Checks how raw audio is judged from its bytes alone. Signals are generated as functions from a
 * word's index to its value, stored in either byte order, and read in short runs spread over the
 * whole source. inspect_run adds each run to one WordEvidence, figures_of turns the total into
 * shares and roughness, and verdict_of combines those with the kind of header and the mode. Small
 * hand-made runs pin down the counting itself. The header tests go around the evidence and hand
 * the first bytes of a file directly to header_of.
 */
#include "convert/inspection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using convert::HeaderKind;
using convert::SourceVerdict;
using testing_support::Bytes;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000;
// Follows from the rate of 48000; the two have to change together to keep the two seconds.
constexpr std::size_t signal_words = 96000; // two seconds
// The preview's reads: this many places evenly spaced, each a run of words.
constexpr std::size_t places = 100;
// The runs cover 100 * 128 = 12800 of the 96000 words.
constexpr std::size_t place_words = 128;

using Signal = std::function<int(std::size_t)>;

// Gives a sine whose peak is `level`. The level must not exceed 32767, as source_of keeps only 16
// bits of each value. The lambda copies its captures, so the signal can outlive this call.
Signal tone(double hertz, double level)
{
    return [=](std::size_t i) { return static_cast<int>(std::lround(level * std::sin(2 * pi * hertz * static_cast<double>(i) / rate))); };
}

Signal chord(double level)
{
    return [=](std::size_t i) {
        const double t = static_cast<double>(i) / rate;
        // A third of the level for each of the three sines keeps their sum within `level` even
        // where the peaks meet.
        return static_cast<int>(std::lround(
            level / 3 * (std::sin(2 * pi * 261.6 * t) + std::sin(2 * pi * 329.6 * t) + std::sin(2 * pi * 392 * t))));
    };
}

// From 50 Hz to 12 kHz over the two seconds.
Signal sweep(double level)
{
    return [=](std::size_t i) {
        const double t = static_cast<double>(i) / rate;
        const double seconds = signal_words / rate;
        // The phase is the integral of the frequency 50 + 11950 * t / seconds, hence the 2 in the
        // divisor. Multiplying that frequency by t directly would rise twice as fast. Halfway, at
        // t = 1, the pitch is 6025 Hz.
        return static_cast<int>(std::lround(level * std::sin(2 * pi * (50 * t + (12000 - 50) * t * t / (2 * seconds)))));
    };
}

// Bursts of 50 ms of white noise with 50 ms of silence between them.
Signal noise_bursts(int level)
{
    // Drawn once and kept, so that a word has the same value however often and in whatever order
    // it is asked for. The returned lambda shares ownership of the vector, and so does each copy
    // of the signal.
    auto words = std::make_shared<std::vector<int>>(signal_words);
    // A fixed seed repeats the same sequence on each run; how the distribution maps it to values
    // may differ between standard libraries.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-level, level);
    // 2400 words are 50 ms: words 0 to 2399 are noise, 2400 to 4799 silence, and so on.
    for (std::size_t i = 0; i < signal_words; ++i) {
        (*words)[i] = (i / 2400) % 2 == 0 ? noise(random) : 0;
    }
    return [words](std::size_t i) { return (*words)[i]; };
}

// Moves the range -2048..2047 to 0..4095, with silence at 2048. A tone of level 2000 then runs
// from 48 to 4048.
Signal unsigned_12_bit(Signal signed_signal)
{
    return [=](std::size_t i) { return signed_signal(i) + 2048; };
}

// The signal's words as a source holds them, little-endian or byte-swapped.
Bytes source_of(const Signal& signal, bool swapped)
{
    Bytes bytes(2 * signal_words);
    for (std::size_t i = 0; i < signal_words; ++i) {
        // The cast gives the two's complement pattern: -2 becomes 0xFFFE, stored as FE FF, or as
        // FF FE when swapped.
        const auto word = static_cast<std::uint16_t>(signal(i));
        bytes[2 * i + (swapped ? 1 : 0)] = static_cast<unsigned char>(word);
        bytes[2 * i + (swapped ? 0 : 1)] = static_cast<unsigned char>(word >> 8);
    }
    return bytes;
}

Bytes random_bytes()
{
    Bytes bytes(2 * signal_words);
    std::mt19937 random(29);
    for (unsigned char& byte : bytes) {
        // Keeps the low 8 bits of each draw, so the two bytes of a word have nothing to do with
        // each other and neither byte order looks smoother.
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

// The evidence of the runs that the preview reads from `bytes`.
convert::InspectionFigures figures_of_reads(const Bytes& bytes)
{
    const std::size_t words = bytes.size() / 2;
    convert::WordEvidence evidence{};
    for (std::size_t place = 0; place < places; ++place) {
        // Adding half the divisor rounds to the nearest word. Place 0 starts at word 0, and place
        // 99 at words - 128, so the last run ends exactly with the source. The source must hold at
        // least 128 words, or the unsigned subtraction wraps round.
        const std::size_t start = (place * (words - place_words) + (places - 1) / 2) / (places - 1);
        convert::inspect_run(bytes.data() + 2 * start, place_words, evidence);
    }
    return convert::figures_of(evidence);
}

struct SignalCase {
    std::string name;
    Bytes source;
    SourceVerdict in_mode_1;
    SourceVerdict in_mode_2;
    double least_wide_share; // the share of words outside 12 bits lies in this range
    double most_wide_share;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Builds two cases from each audio signal, one in each byte order, and then adds three sources
// that are not audio in this sense: random bytes, loud noise and silence.
std::vector<SignalCase> signal_cases()
{
    const auto none = SourceVerdict::none;
    const auto sixteen = SourceVerdict::looks_16_bit;
    const auto swapped = SourceVerdict::looks_swapped;
    const auto silent = SourceVerdict::silent;
    struct Audio {
        std::string name;
        Signal signal;
        // Says that no word of the signal leaves the 12-bit range, so its wide share must be
        // exactly 0.
        bool fits_12_bits;
    };
    const std::vector<Audio> audio = {
        {"tone440_full", tone(440, 32000), false},
        {"tone440_m20dB", tone(440, 3200), false},
        {"tone440_m30dB_fits12", tone(440, 1000), true},
        {"tone5k_m6dB", tone(5000, 16000), false},
        {"tone60_m40dB_fits12", tone(60, 320), true},
        {"chord_m6dB", chord(16000), false},
        {"chord_m24dB", chord(2600), false},
        {"sweep_m3dB", sweep(23000), false},
        {"sweep_m24dB", sweep(2100), false},
        {"bursts_m12dB", noise_bursts(8000), false},
        {"bursts_m30dB_fits12", noise_bursts(1000), true},
        {"12bit_signed", tone(440, 2000), true},
        {"12bit_signed_chord", chord(2040), true},
        {"12bit_unsigned", unsigned_12_bit(tone(440, 2000)), true},
        {"12bit_unsigned_sweep", unsigned_12_bit(sweep(2000)), true},
    };
    std::vector<SignalCase> cases;
    for (const Audio& a : audio) {
        const bool twelve_bit_data = a.name.rfind("12bit", 0) == 0;
        // A signal that goes beyond 12 bits must show it in at least 1 % of the words read, quiet
        // ones such as sweep_m24dB included.
        const double least = a.fits_12_bits ? 0 : 0.01;
        const double most = a.fits_12_bits ? 0 : 1;
        // Only mode 1 expects 12-bit words, so wide words count against a source there and not in
        // mode 2.
        cases.push_back({a.name, source_of(a.signal, false), twelve_bit_data || a.fits_12_bits ? none : sixteen,
                         none, least, most});
        // Wrong byte order matters in both modes and goes before the 16-bit verdict. The range 0
        // to 1 leaves the wide share unchecked, as swapping moves the low byte to the top.
        cases.push_back({a.name + "_swapped", source_of(a.signal, true), swapped, swapped, 0, 1});
    }
    // Of the 65536 patterns, 4096 + 2048 fit in 12 bits, about 9.4 %, so random words are wide in
    // about 90.6 % of cases. The noise below is silent half of the time, which halves that to
    // about 45 %, hence its limit of 0.4.
    cases.push_back({"random_bytes", random_bytes(), none, none, 0.9, 1});
    cases.push_back({"white_noise_full", source_of(noise_bursts(32767), false), none, none, 0.4, 1});
    cases.push_back({"silence", Bytes(2 * signal_words, 0), silent, silent, 0, 0});
    return cases;
}

class Signals : public ::testing::TestWithParam<SignalCase> {};

// Each signal gives its evidence and its verdict in modes 1 and 2.
TEST_P(Signals, Judged)
{
    const SignalCase& c = GetParam();
    const convert::InspectionFigures figures = figures_of_reads(c.source);
    EXPECT_EQ(figures.words, places * place_words);
    EXPECT_GE(figures.wide_share, c.least_wide_share);
    EXPECT_LE(figures.wide_share, c.most_wide_share);
    // The last argument is true for mode 1 and false for mode 2; the figures are the same for
    // both.
    EXPECT_EQ(convert::verdict_of(HeaderKind::none, figures, true), c.in_mode_1)
        << "swapped roughness " << figures.swapped_roughness << ", wide share " << figures.wide_share;
    EXPECT_EQ(convert::verdict_of(HeaderKind::none, figures, false), c.in_mode_2)
        << "swapped roughness " << figures.swapped_roughness << ", wide share " << figures.wide_share;
}

INSTANTIATE_TEST_SUITE_P(Synthetic, Signals, ::testing::ValuesIn(signal_cases()));

TEST(Inspection, MeasuresStepsWithinARunOnly)
{
    // Two runs: 0x0100 then 0x0200 (steps of 256 as read, of 1 swapped), and
    // a lone 0x7FFF, whose jump from the run before is never a step.
    const Bytes first = {0x00, 0x01, 0x00, 0x02};
    const Bytes second = {0xFF, 0x7F};
    // One evidence takes both runs, as in the preview; only the totals carry over, not the last
    // word of a run.
    convert::WordEvidence evidence{};
    convert::inspect_run(first.data(), 2, evidence);
    convert::inspect_run(second.data(), 1, evidence);
    EXPECT_EQ(evidence.words, 3U);
    EXPECT_EQ(evidence.steps, 1U);
    EXPECT_EQ(evidence.step_total, 256U);
    EXPECT_EQ(evidence.swapped_step_total, 1U);
    // Just 0x7FFF is wide: 0x0100 and 0x0200 lie below 0x1000.
    EXPECT_EQ(evidence.wide_words, 1U);
    EXPECT_EQ(evidence.nonzero_words, 3U);
}

TEST(Inspection, TellsTwelveBitWordsFromWiderOnes)
{
    // Two ranges fit: 0x0000 to 0x0FFF, which covers unsigned 12-bit words, and 0xF800 to 0xFFFF,
    // the negative signed ones from -2048 to -1.
    for (const unsigned fits : {0x0000U, 0x07FFU, 0x0800U, 0x0FFFU, 0xF800U, 0xFFFFU}) {
        EXPECT_TRUE(convert::fits_twelve_bits(static_cast<std::uint16_t>(fits))) << std::hex << fits;
    }
    // The values next to those ranges: 0x1000 is one above the first, and 0xF7FF, -2049 as a
    // signed word, one below the second.
    for (const unsigned wide : {0x1000U, 0x7FFFU, 0x8000U, 0xF7FFU, 0xF000U}) {
        EXPECT_FALSE(convert::fits_twelve_bits(static_cast<std::uint16_t>(wide))) << std::hex << wide;
    }
}

TEST(Inspection, JudgesNothingOnTooFewWords)
{
    // A few words of a swapped tone: rough, but too few to say so.
    const Bytes swapped_tone = source_of(tone(440, 8000), true);
    convert::WordEvidence evidence{};
    convert::inspect_run(swapped_tone.data(), 400, evidence);
    EXPECT_EQ(convert::verdict_of(HeaderKind::none, convert::figures_of(evidence), true), SourceVerdict::none);
    const Bytes zeros(8, 0);
    convert::WordEvidence silent{};
    // Four zero words are enough for `silent`; the minimum that holds back the verdict on the 400
    // words above does not apply to silence.
    convert::inspect_run(zeros.data(), 4, silent);
    EXPECT_EQ(convert::verdict_of(HeaderKind::none, convert::figures_of(silent), true), SourceVerdict::silent);
    // No words at all is not silence, although no word was nonzero.
    EXPECT_EQ(convert::verdict_of(HeaderKind::none, convert::figures_of({}), true), SourceVerdict::none);
}

TEST(Inspection, PutsAHeaderBeforeAnyOtherVerdict)
{
    // These figures alone give `silent`, so the header has to be looked at first for the test to
    // pass.
    const convert::InspectionFigures silent = figures_of_reads(Bytes(2 * signal_words, 0));
    EXPECT_EQ(convert::verdict_of(HeaderKind::wav, silent, true), SourceVerdict::has_header);
}

// Three MPEG audio frame headers, each where the one before ends.
Bytes mpeg_frames(const Bytes& header, std::size_t frame_length)
{
    // Three frames and 4 bytes after them. The filler 0x55 cannot be mistaken for a frame sync,
    // which begins with 0xFF. With a length of 417 the headers lie at 0, 417 and 834.
    Bytes bytes(3 * frame_length + 4, 0x55);
    for (std::size_t at = 0; at <= 2 * frame_length; at += frame_length) {
        std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

// The bytes of `text` (its NULs too), then zeros to 64 bytes.
template <std::size_t N>
Bytes with_text(const char (&text)[N])
{
    // N counts the literal's closing NUL, and N - 1 leaves it out. Copying by length keeps the
    // NULs inside the text, where a C string function would stop. The text may have at most 64
    // bytes.
    Bytes bytes(64, 0);
    std::copy(text, text + N - 1, bytes.begin());
    return bytes;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    HeaderKind kind;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class Headers : public ::testing::TestWithParam<HeaderCase> {};

// Each kind of file is known by its first bytes.
TEST_P(Headers, Known)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(convert::header_of(c.bytes.data(), c.bytes.size()), c.kind);
}

// Near misses stand beside the real kinds. An MPEG frame's length follows from its header: 144 *
// 128000 / 44100 rounds down to 417, so headers 418 bytes apart do not confirm each other, and a
// single header is not enough. Each ID3 size byte has only 7 bits in use, so 0xf6 is refused where
// 0x76 passes. The FORM literals are split after \x24 because a hex escape would take the A of
// AIFF as another digit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Headers,
    ::testing::Values(
        HeaderCase{"wav", with_text("RIFF\x24\x10\x00\x00WAVEfmt "), HeaderKind::wav},
        HeaderCase{"riff_not_wave", with_text("RIFF\x24\x10\x00\x00AVI LIST"), HeaderKind::none},
        HeaderCase{"aiff", with_text("FORM\x00\x00\x10\x24" "AIFFCOMM"), HeaderKind::aiff},
        HeaderCase{"aifc", with_text("FORM\x00\x00\x10\x24" "AIFCFVER"), HeaderKind::aiff},
        HeaderCase{"flac", with_text("fLaC\x80\x00\x00\x22"), HeaderKind::flac},
        HeaderCase{"ogg", with_text("OggS\x00\x02"), HeaderKind::ogg},
        HeaderCase{"ogg_unknown_version", with_text("OggS\x01\x02"), HeaderKind::none},
        HeaderCase{"id3", with_text("ID3\x03\x00\x00\x00\x00\x1f\x76"), HeaderKind::mp3},
        HeaderCase{"id3_size_not_7_bit", with_text("ID3\x03\x00\x00\x00\x00\x1f\xf6"), HeaderKind::none},
        // MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes a frame.
        HeaderCase{"mpeg1_layer3", mpeg_frames({0xFF, 0xFB, 0x90, 0x00}, 417), HeaderKind::mp3},
        // MPEG-2 Layer III, 64 kbit/s, 22050 Hz: 208 bytes a frame.
        HeaderCase{"mpeg2_layer3", mpeg_frames({0xFF, 0xF3, 0x80, 0x00}, 208), HeaderKind::mp3},
        // MPEG-1 Layer II, 192 kbit/s, 48000 Hz: 576 bytes a frame.
        HeaderCase{"mpeg1_layer2", mpeg_frames({0xFF, 0xFD, 0xA4, 0x00}, 576), HeaderKind::mp3},
        HeaderCase{"mpeg_frames_misplaced", mpeg_frames({0xFF, 0xFB, 0x90, 0x00}, 418), HeaderKind::none},
        HeaderCase{"mpeg_one_frame", with_text("\xFF\xFB\x90\x00"), HeaderKind::none},
        HeaderCase{"too_short", with_text("RIFF"), HeaderKind::none}));

TEST(Headers, ShorterThanTheirTagAreNone)
{
    const Bytes riff = with_text("RIFF\x24\x10\x00\x00WAVE");
    // WAVE takes up bytes 8 to 11, so 12 bytes are the fewest that can show it. The length passed
    // in decides, not the larger buffer behind it.
    EXPECT_EQ(convert::header_of(riff.data(), 11), HeaderKind::none);
    EXPECT_EQ(convert::header_of(riff.data(), 12), HeaderKind::wav);
}

// Raw little-endian audio often begins with the bytes FF Fx (a word just
// below 0 whose low byte is FF): never taken for MPEG audio.
TEST(Headers, RawAudioBeginningWithTheFrameSyncIsNone)
{
    std::size_t starts_with_sync = 0;
    for (const Signal& signal : {tone(440, 3000), chord(20000), sweep(30000), noise_bursts(4000)}) {
        const Bytes source = source_of(signal, false);
        // Tries each word as the beginning of a file, as long as a full probe still fits in the
        // source.
        for (std::size_t word = 0; word + convert::header_probe_bytes / 2 < signal_words; ++word) {
            const unsigned char* at = source.data() + 2 * word;
            // The frame sync is 11 set bits: 0xFF and the top three bits of the next byte. The
            // word 0xFBFF, -1025, is stored as FF FB and passes, just like the start of the
            // mpeg1_layer3 case.
            if (at[0] != 0xFF || (at[1] & 0xE0) != 0xE0) {
                continue;
            }
            ++starts_with_sync;
            ASSERT_EQ(convert::header_of(at, convert::header_probe_bytes), HeaderKind::none) << "at word " << word;
        }
    }
    // Guards against an empty success: without enough places that carry the sync, the assertion in
    // the loop would hardly have been tried.
    EXPECT_GT(starts_with_sync, 100U);
}

} // namespace
