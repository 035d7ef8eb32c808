// CRC-32 eight bytes at a time ("slicing by eight"): eight tables of 256
// words fold eight bytes per step, several times as fast as the
// byte-at-a-time loop. The tables are built on the first call rather than
// at compile time: 8 KiB of them would not compress in the page's download.
#include "browser/crc32.h"

#include <array>

namespace browser {
namespace {

constexpr std::uint32_t polynomial = 0xEDB88320u;
constexpr std::size_t slices = 8;

using CrcTables = std::array<std::array<std::uint32_t, 256>, slices>;

void fill_tables(CrcTables& tables)
{
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ polynomial : crc >> 1;
        }
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1; slice < slices; ++slice) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[slice - 1][byte];
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
}

CrcTables tables{};
bool tables_filled = false;

// Four bytes as a little-endian word, whatever the host's byte order.
std::uint32_t load_le32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* bytes, std::size_t size)
{
    if (!tables_filled) {
        fill_tables(tables);
        tables_filled = true;
    }
    crc = ~crc;
    std::size_t at = 0;
    for (; at + slices <= size; at += slices) {
        const std::uint32_t low = load_le32(bytes + at) ^ crc;
        const std::uint32_t high = load_le32(bytes + at + 4);
        crc = tables[7][low & 0xFFu] ^ tables[6][(low >> 8) & 0xFFu] ^
              tables[5][(low >> 16) & 0xFFu] ^ tables[4][low >> 24] ^
              tables[3][high & 0xFFu] ^ tables[2][(high >> 8) & 0xFFu] ^
              tables[1][(high >> 16) & 0xFFu] ^ tables[0][high >> 24];
    }
    for (; at < size; ++at) {
        crc = (crc >> 8) ^ tables[0][(crc ^ bytes[at]) & 0xFFu];
    }
    return ~crc;
}

} // namespace browser
