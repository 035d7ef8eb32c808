// The converters over real files: block boundaries, lengths, failures.
#include "convert/converters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert/block_loop.h"
#include "test_files.h"

namespace {

using convert::ConversionMode;
using convert::Failure;
using testing_support::Bytes;
using testing_support::bytes_to_words;
using testing_support::ramp;
using testing_support::TempDir;
using testing_support::words_to_bytes;
using Words = std::vector<std::uint16_t>;

// Appends the low byte first, as RIFF stores its numbers whatever the host's byte order: 36
// becomes 24 00 00 00 in hex.
void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

// Takes the low 16 bits only; higher bits of the argument are dropped by the casts.
void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// What a correct file holds: the header for `data` followed by `data`.
Bytes expected_file(std::uint32_t channels, std::uint32_t rate, const Words& data)
{
    Bytes file = {'R', 'I', 'F', 'F'};
    // Two bytes a word. The cast means that the data of a test must stay below 4 GiB.
    const auto data_size = static_cast<std::uint32_t>(data.size() * 2);
    // The RIFF size leaves out its own 8 bytes, the tag and the size field. What remains of the
    // header is 4 for WAVE, 24 for the format chunk and 8 for the data chunk's tag and size: 36.
    // The whole header is thus 44 bytes, and three words of data give a size of 42.
    put32(file, data_size + 36);
    for (const char c : std::string("WAVEfmt ")) {
        file.push_back(static_cast<unsigned char>(c));
    }
    // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put32(file, 16);
    // Format tag 1 is plain PCM.
    put16(file, 1);
    put16(file, channels);
    put32(file, rate);
    // Bytes a second, then bytes a frame, at two bytes a sample: stereo at 44100 gives 176400 and
    // 4.
    put32(file, rate * channels * 2);
    put16(file, channels * 2);
    put16(file, 16);
    for (const char c : std::string("data")) {
        file.push_back(static_cast<unsigned char>(c));
    }
    put32(file, data_size);
    const Bytes samples = words_to_bytes(data);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

// Runs one converter on sources written to files; returns its result and the output.
struct Conversion {
    // Callers assert on this before comparing the output, since a failed conversion has no
    // finished file to compare.
    Failure failure;
    Bytes output;
};

// Does what a caller of a converter has to do: opens the sources, prepares the output, runs the
// converter that belongs to the mode, and gives everything up again if it fails. A null `second`
// leaves the job with one source. Setup problems are EXPECT failures, so they are reported but do
// not stop the function; it returns a value, which rules out ASSERT.
Conversion convert_files(ConversionMode mode, const Bytes& first, const Bytes* second,
                         std::uint32_t rate, const char* output_path = nullptr)
{
    TempDir dir;
    testing_support::write_file(dir.path("first.raw"), first);
    platform::FileIdentity identity{};
    // Both handles start as no_file. The second keeps that value in the modes with one source, and
    // the cleanup below relies on it to know whether there is a second file to close.
    convert::ConversionJob job{platform::no_file, platform::no_file, nullptr, rate};
    EXPECT_EQ(platform::open_source(dir.path("first.raw").c_str(), job.first_source, identity),
              platform::OpenResult::opened);
    if (second != nullptr) {
        testing_support::write_file(dir.path("second.raw"), *second);
        EXPECT_EQ(platform::open_source(dir.path("second.raw").c_str(), job.second_source,
                                        identity),
                  platform::OpenResult::opened);
    }
    // A path given by the caller replaces the temporary file, so that a test can write to a
    // device.
    const std::string out = output_path != nullptr ? output_path : dir.path("out.wav");
    platform::OutputFile output;
    EXPECT_TRUE(platform::prepare_output(out.c_str(), output, identity));
    // The job holds only a pointer, so `output` has to outlive the converter call and shows its
    // final state afterwards.
    job.output = &output;

    Failure failure = Failure::none;
    switch (mode) {
    case ConversionMode::Mono12To16:
        failure = convert::convert_mono12(job);
        break;
    case ConversionMode::TwoMonoInterleave:
        failure = convert::interleave_two_mono(job);
        break;
    // The remaining modes, duplicate, left only and right only, share one converter that is told
    // the mode.
    default:
        failure = convert::expand_mono_to_stereo(job, mode);
        break;
    }
    // After a failure the open sources and the unfinished output are given up here. After a
    // success the converter must already have committed the output, which shows as a handle of
    // no_file.
    if (failure != Failure::none) {
        platform::close_file(job.first_source);
        if (job.second_source != platform::no_file) {
            platform::close_file(job.second_source);
        }
        platform::discard_output(output);
    } else {
        EXPECT_EQ(output.handle, platform::no_file) << "the output must be committed";
    }
    // Output to a caller's path is not read back: /dev/full yields endless zeros when read, so
    // reading it to its end would not finish. The temporary file is read while `dir` still exists,
    // as the return value is built before locals are destroyed.
    return {failure, output_path != nullptr ? Bytes() : testing_support::read_file(out)};
}

// A ramp of `bytes` bytes; an odd last byte is a stray that never becomes a sample.
Bytes ramp_source(std::size_t bytes, std::uint16_t start = 0)
{
    // The division drops the odd byte: 7 bytes give a ramp of 3 words, and the stray byte below
    // brings the length back to 7.
    Bytes source = words_to_bytes(ramp(bytes / 2, start));
    if (bytes % 2 != 0) {
        source.push_back(0x5A);
    }
    return source;
}

// Source bytes that fill one block: the mono converter's, and each source's
// in the stereo converters.
constexpr std::size_t mono_block_bytes = convert::mono_block_samples * 2;
// Both sizes come from the converters' own constants, so the cases around a block boundary move
// along if a block size changes.
constexpr std::size_t stereo_block_bytes = convert::stereo_block_samples * 2;

// The parameter is the source's length in bytes.
class MonoBlocks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MonoBlocks, WidenEveryWholeWordOnce)
{
    const std::size_t bytes = GetParam();
    const Bytes source = ramp_source(bytes);
    Words expected;
    for (const std::uint16_t word : bytes_to_words(source, 0)) {
        // Expected widening: 0x0ABC becomes 0xABC0. The shift is done in int, and the cast then
        // drops whatever left the low 16 bits, so 0x1234 becomes 0x2340.
        expected.push_back(static_cast<std::uint16_t>(word << 4));
    }
    const Conversion result = convert_files(ConversionMode::Mono12To16, source, nullptr, 11025);
    ASSERT_EQ(result.failure, Failure::none);
    EXPECT_EQ(result.output, expected_file(1, 11025, expected));
}

// Lengths of 0 and 1 hold no whole word and must give a bare header; 3 is one word and a stray
// byte. The others end one word before, at and one word after a block boundary, at the second
// boundary, and there with a stray byte.
INSTANTIATE_TEST_SUITE_P(SourceBytes, MonoBlocks,
                         ::testing::Values(0, 1, 2, 3, mono_block_bytes - 2, mono_block_bytes,
                                           mono_block_bytes + 2, 2 * mono_block_bytes,
                                           2 * mono_block_bytes + 1));

struct StereoCase {
    ConversionMode mode;
    std::size_t bytes;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in its
// messages; otherwise it would print the struct's raw bytes.
void PrintTo(const StereoCase& c, std::ostream* os)
{
    *os << "mode " << static_cast<int>(c.mode) << ", " << c.bytes << " bytes";
}

class StereoBlocks : public ::testing::TestWithParam<StereoCase> {};

TEST_P(StereoBlocks, OneFramePerWord)
{
    const StereoCase& c = GetParam();
    const Bytes source = ramp_source(c.bytes, 1);
    Words expected;
    for (const std::uint16_t word : bytes_to_words(source, 0)) {
        // The left sample comes first in a frame. A word 5 gives 5 5 when duplicated, 5 0 for left
        // only and 0 5 for right only.
        expected.push_back(c.mode == ConversionMode::MonoRightOnly ? 0 : word);
        expected.push_back(c.mode == ConversionMode::MonoLeftOnly ? 0 : word);
    }
    const Conversion result = convert_files(c.mode, source, nullptr, 44100);
    ASSERT_EQ(result.failure, Failure::none);
    EXPECT_EQ(result.output, expected_file(2, 44100, expected));
}

// Pairs each of the three modes with the same seven lengths, 21 cases in all. The longest is three
// full blocks and one more word, so a block loop has to go round with a full buffer several times
// before the short last block.
std::vector<StereoCase> stereo_cases()
{
    std::vector<StereoCase> cases;
    for (const ConversionMode mode : {ConversionMode::MonoDuplicate, ConversionMode::MonoLeftOnly,
                                      ConversionMode::MonoRightOnly}) {
        // The small lengths are spelled as std::size_t because a braced list in a range-for needs
        // one common type; a plain 0 would be an int.
        for (const std::size_t bytes :
             {std::size_t{0}, std::size_t{2}, std::size_t{3}, stereo_block_bytes - 2,
              stereo_block_bytes, stereo_block_bytes + 2, 3 * stereo_block_bytes + 2}) {
            cases.push_back({mode, bytes});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, StereoBlocks, ::testing::ValuesIn(stereo_cases()));

struct PairCase {
    // Used only by PrintTo, to tell the cases apart in messages.
    const char* name;
    std::size_t first_bytes;
    std::size_t second_bytes;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class Interleave : public ::testing::TestWithParam<PairCase> {};

// Pads the shorter source with silence.
TEST_P(Interleave, Pads)
{
    const PairCase& c = GetParam();
    const Bytes first = ramp_source(c.first_bytes, 1);
    // The second source starts far from the first, at 0x8000 against 1, so that exchanged channels
    // would show in the comparison.
    const Bytes second = ramp_source(c.second_bytes, 0x8000);
    const Words left = bytes_to_words(first, 0);
    const Words right = bytes_to_words(second, 0);
    Words expected;
    // One frame for each word of the longer source. For first_shorter, 4 and 6 bytes are 2 and 3
    // words, so the third frame has 0 on the left and the second source's last word on the right.
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        expected.push_back(i < left.size() ? left[i] : 0);
        expected.push_back(i < right.size() ? right[i] : 0);
    }
    const Conversion result =
        convert_files(ConversionMode::TwoMonoInterleave, first, &second, 8000);
    ASSERT_EQ(result.failure, Failure::none);
    EXPECT_EQ(result.output, expected_file(2, 8000, expected));
}

// Either source may run out first, inside a block or exactly at its end. In second_past_block the
// first source has nothing left when the second block begins, and that block holds three words of
// the second alone. In odd_lengths, 7 and 5 bytes count as 3 and 2 words, so the stray bytes must
// not become a frame.
INSTANTIATE_TEST_SUITE_P(
    Lengths, Interleave,
    ::testing::Values(PairCase{"equal", 4, 4}, PairCase{"first_shorter", 4, 6},
                      PairCase{"second_shorter", 6, 2}, PairCase{"first_empty", 0, 10},
                      PairCase{"second_empty", 10, 0}, PairCase{"both_empty", 0, 0},
                      PairCase{"equal_full_block", stereo_block_bytes, stereo_block_bytes},
                      PairCase{"second_past_block", stereo_block_bytes, stereo_block_bytes + 6},
                      PairCase{"first_past_block", stereo_block_bytes + 6, stereo_block_bytes},
                      PairCase{"several_blocks_apart", 3 * stereo_block_bytes + 6, 100},
                      PairCase{"odd_lengths", 7, 5}));

TEST(Interleave, KeepsTheWordsOfTheExamples)
{
    const Bytes first = words_to_bytes({1, 2});
    const Bytes second = words_to_bytes({3, 4, 5});
    const Conversion result =
        convert_files(ConversionMode::TwoMonoInterleave, first, &second, 11025);
    ASSERT_EQ(result.failure, Failure::none);
    // Written out by hand, independent of the padding loop above: frames (1, 3), (2, 4) and (0,
    // 5).
    EXPECT_EQ(result.output, expected_file(2, 11025, {1, 3, 2, 4, 0, 5}));
}

TEST(ConverterFailures, AFullDiskIsAWriteFailure)
{
#ifdef _WIN32
    GTEST_SKIP() << "no device that is always full on Windows";
#endif
    // 50000 words, so that there is sample data to write as well as the header.
    const Bytes source = ramp_source(100000);
    for (const ConversionMode mode : {ConversionMode::Mono12To16, ConversionMode::MonoDuplicate}) {
        EXPECT_EQ(convert_files(mode, source, nullptr, 11025, "/dev/full").failure,
                  Failure::write_failed);
    }
    const Bytes empty;
    // With two empty sources the output is the 44 header bytes alone, so this fails only if the
    // result of writing the header is checked too.
    EXPECT_EQ(convert_files(ConversionMode::TwoMonoInterleave, empty, &empty, 11025, "/dev/full")
                  .failure,
              Failure::write_failed)
        << "even the header alone must be written for real";
}

// The block loop on its own: a source that cannot be read, and one that ends
// before the words it was measured to hold.
class BlockLoopReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Output goes to the null device, where writes succeed, so a failure in these tests comes
        // from the reading side.
        output_ = open(testing_support::null_device, O_WRONLY | testing_support::open_binary);
        ASSERT_GE(output_, 0);
    }
    void TearDown() override { close(output_); }

    // Runs the loop directly on an open descriptor, with `words` as the planned length whatever
    // the file really holds. The descriptor stays the caller's to close.
    Failure run_with_source(int source, std::uint64_t words)
    {
        std::vector<unsigned char> buffer(convert::mono_block_samples * 2);
        convert::BlockLoop loop{};
        loop.feeds[0] = {source, words, buffer.data()};
        loop.feed_count = 1;
        loop.block_samples = convert::mono_block_samples;
        // Has to agree with the feed's word count: with a single feed, each sample to make takes
        // one word of it.
        loop.samples_left = words;
        loop.transform = convert::widen_12_to_16;
        // The same buffer serves as input and output. That works here because widening turns one
        // word into one word; a transform that writes two words per sample would need a larger
        // output buffer.
        loop.output_buffer = buffer.data();
        loop.words_per_sample = 1;
        loop.output = output_;
        return convert::run_block_loop(loop);
    }

    // Stays -1 if the device cannot be opened; TearDown runs even then.
    int output_ = -1;
};

TEST_F(BlockLoopReads, AReadErrorIsNotTheEndOfTheSource)
{
#ifdef _WIN32
    // The #else is needed besides the skip: it keeps O_DIRECTORY, a POSIX flag, out of the Windows
    // build.
    GTEST_SKIP() << "a directory cannot be opened as a file on Windows";
#else
    TempDir dir;
    const int directory = open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    // Opening a directory for reading works, but reading from it fails. Taking that error for an
    // end of file would hide its cause.
    EXPECT_EQ(run_with_source(directory, 10), Failure::read_failed); // read gives EISDIR
    close(directory);
#endif
}

TEST_F(BlockLoopReads, ASourceThatEndsEarlyIsAReadFailure)
{
    TempDir dir;
    testing_support::write_file(dir.path("short.raw"), ramp_source(40000));
    const int source = open(dir.path("short.raw").c_str(), O_RDONLY | testing_support::open_binary);
    ASSERT_GE(source, 0);
    // 40000 bytes are 20000 words, one fewer than planned. The missing word must be reported, not
    // left out or filled in, because the plan is what the sizes in a header are made from.
    EXPECT_EQ(run_with_source(source, 20001), Failure::read_failed);
    close(source);
}

TEST_F(BlockLoopReads, ASourceThatGrewAddsNothing)
{
    TempDir dir;
    testing_support::write_file(dir.path("long.raw"), ramp_source(40000));
    const int source = open(dir.path("long.raw").c_str(), O_RDONLY | testing_support::open_binary);
    ASSERT_GE(source, 0);
    // The plan is 19000 words, 38000 bytes, and the file has 2000 bytes more. They are ignored
    // without an error.
    EXPECT_EQ(run_with_source(source, 19000), Failure::none);
    // Seeking by 0 from the current place moves nothing and returns the offset, which shows that
    // the loop did not read past the plan either.
    EXPECT_EQ(lseek(source, 0, SEEK_CUR), 38000) << "exactly the planned words are read";
    close(source);
}

} // namespace

// The size the browser's progress bar plans with is the size a converter
// writes, in every mode, and the same sources are refused as too large.
TEST(PlannedFileSize, IsTheSizeTheConverterWrites)
{
    struct Case {
        ConversionMode mode;
        std::size_t first_bytes;
        std::size_t second_bytes;
    };
    // By hand: 7 bytes in Mono12To16 are 3 words, so 44 + 6 = 50 bytes. For the interleaved 4 and
    // 11 bytes the longer source has 5 words, so 5 frames of 4 bytes make 64.
    const Case cases[] = {
        {ConversionMode::Mono12To16, 0, 0},    {ConversionMode::Mono12To16, 7, 0},
        {ConversionMode::MonoDuplicate, 1, 0}, {ConversionMode::MonoLeftOnly, 6, 0},
        {ConversionMode::MonoRightOnly, 9, 0}, {ConversionMode::TwoMonoInterleave, 4, 11},
        {ConversionMode::TwoMonoInterleave, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << ": " << c.first_bytes
                                        << " and " << c.second_bytes << " bytes");
        const Bytes first = ramp_source(c.first_bytes, 1);
        const Bytes second = ramp_source(c.second_bytes, 2);
        const bool two = c.mode == ConversionMode::TwoMonoInterleave;
        // Only the interleaving mode gets a second source; the other cases have 0 as its length.
        const Conversion result = convert_files(c.mode, first, two ? &second : nullptr, 8000);
        ASSERT_EQ(result.failure, Failure::none);
        std::uint64_t planned = 0;
        ASSERT_TRUE(convert::planned_file_size(c.mode, c.first_bytes, c.second_bytes, planned));
        EXPECT_EQ(planned, result.output.size());
        // The planned layout gives the very header the converter wrote.
        wav::WavHeader header{};
        ASSERT_TRUE(wav::build_wav_header(
            convert::planned_layout(c.mode, c.first_bytes, c.second_bytes, 8000), header));
        EXPECT_TRUE(std::equal(header.bytes, header.bytes + wav::header_size, result.output.begin()));
    }
}

TEST(PlannedFileSize, RefusesWhatTheConvertersRefuse)
{
    struct Case {
        ConversionMode mode;
        std::uint64_t first_bytes;
        std::uint64_t second_bytes;
        bool fits;
    };
    // The whole file, header included, has to fit in 4294967295 bytes. Mono: 4294967251 bytes hold
    // 4294967250 bytes of whole words, and 44 more make 4294967294; one byte more completes
    // another word and gives 4294967296. Stereo: 2147483625 bytes are 1073741812 words, at 4 bytes
    // a frame 4294967292 with the header; the next word again gives 4294967296. In the interleaved
    // pairs the longer source decides. Only the plan is computed, so no such files are needed.
    const Case cases[] = {
        {ConversionMode::Mono12To16, 4294967251u, 0, true},
        {ConversionMode::Mono12To16, 4294967252u, 0, false},
        {ConversionMode::MonoDuplicate, 2147483625u, 0, true},
        {ConversionMode::MonoDuplicate, 2147483626u, 0, false},
        {ConversionMode::TwoMonoInterleave, 2, 2147483625u, true},
        {ConversionMode::TwoMonoInterleave, 2, 2147483626u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << ": " << c.first_bytes
                                        << " and " << c.second_bytes << " bytes");
        std::uint64_t planned = 0;
        EXPECT_EQ(convert::planned_file_size(c.mode, c.first_bytes, c.second_bytes, planned),
                  c.fits);
        if (c.fits) {
            EXPECT_LE(planned, 4294967295u);
            // A frame is at most 4 bytes, so the largest size that fits lies less than 4 below the
            // limit. This shows that the accepted cases really sit at the edge.
            EXPECT_GT(planned, 4294967295u - 4);
        }
    }
}
