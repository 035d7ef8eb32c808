// CRC-32 sixteen bytes at a time ("slicing by sixteen"): sixteen tables of
// 256 words fold sixteen bytes per step, several times as fast as a byte at a
// time. Where the bytes may be overwritten, long blocks are first folded word
// by word (below), faster still (bench/history.md gives the speeds). The tables
// are built on the first call, not at compile time: 16 KiB of them would not
// compress in the page's download.
#include "browser/crc32.h"

#include <array>
#include <cstring>

namespace browser {
namespace {

constexpr std::uint32_t polynomial = 0xEDB88320u;
constexpr std::size_t slices = 16;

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
        const std::uint32_t words[4] = {load_le32(bytes + at) ^ crc, load_le32(bytes + at + 4),
                                        load_le32(bytes + at + 8), load_le32(bytes + at + 12)};
        crc = 0;
        for (std::size_t word = 0; word < 4; ++word) {
            const std::size_t slice = slices - 1 - 4 * word;
            crc ^= tables[slice][words[word] & 0xFFu] ^ tables[slice - 1][(words[word] >> 8) & 0xFFu] ^
                   tables[slice - 2][(words[word] >> 16) & 0xFFu] ^ tables[slice - 3][words[word] >> 24];
        }
    }
    for (; at < size; ++at) {
        crc = (crc >> 8) ^ tables[0][(crc ^ bytes[at]) & 0xFFu];
    }
    return ~crc;
}

// The CRC of a message is the remainder of its polynomial (the first bit the
// highest power) divided by the CRC's polynomial, and so is the remainder of
// anything that differs from it by a multiple of that polynomial. With
// y = x^64, one 8-byte word, y^300 + y^155 + y^117 + y^89 + 1 is such a
// multiple (found by a search over the remainders of y^k). So a word 300 or
// more words from the end is worth, to the remainder, itself XORed into the
// words 145, 183, 211 and 300 further on: folding each word forward that way,
// from the first on, leaves the same remainder in the last 300 words, whose
// CRC the tables then take. The folds move whole words, so they are the same
// on hosts of either byte order; a fold is four XORs per word, where the
// tables cost two lookups per byte.
namespace {

constexpr std::size_t fold_words = 300;
constexpr std::size_t fold_shifts[] = {fold_words - 155, fold_words - 117, fold_words - 89, fold_words};

// Folds the `count` words at `bytes` (one or two: the nearest fold lands 145
// words on, so two words of one step never fold into each other).
template <std::size_t count>
void fold_forward(unsigned char* bytes)
{
    std::uint64_t words[count];
    std::memcpy(words, bytes, sizeof words);
    for (const std::size_t shift : fold_shifts) {
        unsigned char* to = bytes + 8 * shift;
        std::uint64_t targets[count];
        std::memcpy(targets, to, sizeof targets);
        for (std::size_t word = 0; word < count; ++word) {
            targets[word] ^= words[word];
        }
        std::memcpy(to, targets, sizeof targets);
    }
}

} // namespace

std::uint32_t crc32_update_in_place(std::uint32_t crc, unsigned char* bytes, std::size_t size)
{
    const std::size_t words = size / 8;
    if (words <= fold_words) {
        return crc32_update(crc, bytes, size);
    }
    // The CRC so far, XORed into the first four bytes, is where the table
    // loop would start from; the tables then start from nothing.
    const std::uint32_t state = ~crc;
    for (std::size_t at = 0; at < 4; ++at) {
        bytes[at] ^= static_cast<unsigned char>(state >> (8 * at));
    }
    const std::size_t folded = words - fold_words;
    std::size_t word = 0;
    for (; word + 2 <= folded; word += 2) {
        fold_forward<2>(bytes + 8 * word);
    }
    if (word < folded) {
        fold_forward<1>(bytes + 8 * word);
    }
    return crc32_update(~0u, bytes + 8 * folded, size - 8 * folded);
}

} // namespace browser
