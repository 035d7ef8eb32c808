// The CRC-32 that a ZIP archive keeps of each entry (the reflected polynomial
// 0xEDB88320, as zlib computes it), updated block by block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace browser {

// The CRC-32 of the bytes so far, `crc` (0 before the first block), carried
// on over `size` more bytes.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* bytes, std::size_t size);

// The same, two to three times as fast on long blocks, but it uses `bytes`
// as its scratch space: what they hold afterwards is of no use.
std::uint32_t crc32_update_in_place(std::uint32_t crc, unsigned char* bytes, std::size_t size);

} // namespace browser
