/*
 * Streams sample words from the sources to the output through buffers that every block reuses.
 * Each pass fills all feeds to the same length, transforms them together and writes the result.
 * Progress lives in the caller's BlockLoop, so a finished loop cannot be rerun without resetting
 * its counts.
 */
#include "convert/block_loop.h"

#include <algorithm>
#include <cstring>

namespace convert {
namespace {

// Fills the feed's buffer with `samples` words: what the source still owes,
// then silence.
Failure fill_block(SampleFeed& feed, std::size_t samples)
{
    // Compared in 64 bits before narrowing, so a huge count is not truncated where size_t has 32
    // bits.
    const auto owed = static_cast<std::size_t>(
        std::min<std::uint64_t>(feed.words_left, samples));
    if (owed > 0) {
        std::size_t got = 0;
        if (platform::read_fully(feed.source, feed.buffer, owed * word_bytes, got) !=
                platform::ReadResult::ok ||
            got != owed * word_bytes) {
            return Failure::read_failed;
        }
        feed.words_left -= owed;
    }
    // With 100 words owed of 256, bytes 200 to 511 are cleared, wiping what the previous block
    // left there.
    std::memset(feed.buffer + owed * word_bytes, 0, (samples - owed) * word_bytes);
    return Failure::none;
}

} // namespace

Failure run_block_loop(BlockLoop& loop)
{
    const unsigned char* inputs[max_feeds] = {};
    for (std::size_t f = 0; f < loop.feed_count; ++f) {
        inputs[f] = loop.feeds[f].buffer;
    }
    while (loop.samples_left > 0) {
        const auto samples = static_cast<std::size_t>(
            std::min<std::uint64_t>(loop.samples_left, loop.block_samples));
        for (std::size_t f = 0; f < loop.feed_count; ++f) {
            const Failure failure = fill_block(loop.feeds[f], samples);
            if (failure != Failure::none) {
                return failure;
            }
        }
        loop.transform(inputs, loop.output_buffer, samples);
        if (!platform::write_fully(loop.output, loop.output_buffer,
                                   samples * loop.words_per_sample * word_bytes)) {
            return Failure::write_failed;
        }
        // Lowered only after the whole block is written; the last block may be shorter.
        loop.samples_left -= samples;
    }
    return Failure::none;
}

} // namespace convert
