// The block loop shared by every converter: read a block of sample words from
// each source, transform it, write it, until the planned number is done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion.h"
#include "convert/transforms.h"
#include "platform/platform.h"

namespace convert {

inline constexpr std::size_t max_feeds = 2;

// One source and the buffer that each of its blocks is read into.
struct SampleFeed {
    platform::FileHandle source;
    std::uint64_t words_left;  // whole words still to read from the source
    unsigned char* buffer;     // room for block_samples words
};

struct BlockLoop {
    SampleFeed feeds[max_feeds];
    std::size_t feed_count;
    std::size_t block_samples;   // samples per block
    std::uint64_t samples_left;  // samples still to write
    Transform transform;
    unsigned char* output_buffer; // room for block_samples x words_per_sample words
    std::size_t words_per_sample;
    platform::FileHandle output;
};

// Runs blocks until samples_left is 0. Each feed gives its next words; past
// its words_left the block is filled with silence (zero words). A feed that
// ends before its words_left were read, or fails to read, is a read failure;
// a block that cannot be written whole is a write failure.
Failure run_block_loop(BlockLoop& loop);

} // namespace convert
