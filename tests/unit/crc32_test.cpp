#include "browser/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The CRC-32 one bit at a time, as the polynomial defines it.
std::uint32_t bitwise_crc32(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

TEST(Crc32, CheckValueOfTheStandardString)
{
    const char* check = "123456789";
    EXPECT_EQ(browser::crc32_update(0, reinterpret_cast<const unsigned char*>(check), std::strlen(check)),
              0xCBF43926u);
    EXPECT_EQ(browser::crc32_update(0, nullptr, 0), 0u);
}

// Lengths around the 16 bytes folded per step, in pieces that split those
// steps anywhere: every way gives the CRC of the whole.
TEST(Crc32, AnyLengthInAnyPiecesGivesTheBitwiseCrc)
{
    std::vector<unsigned char> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 40503u >> 3);
    }
    for (const std::size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 999u, 1000u}) {
        const std::uint32_t expected = bitwise_crc32(bytes.data(), size);
        for (const std::size_t piece : {1u, 7u, 16u, 23u, 1000u}) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
            std::uint32_t crc = 0;
            for (std::size_t at = 0; at < size; at += piece) {
                crc = browser::crc32_update(crc, bytes.data() + at, std::min(piece, size - at));
            }
            EXPECT_EQ(crc, expected);
        }
    }
}

// The fold works on whole 8-byte words and leaves the last 300 to the
// tables: lengths on either side of that, with a CRC carried in from an
// earlier piece, give the bitwise CRC of the whole, on hosts of either byte
// order.
TEST(Crc32, InPlaceFoldGivesTheBitwiseCrc)
{
    std::vector<unsigned char> bytes(70005); // the longest case after the longest first piece
    std::uint32_t seed = 1;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 23);
    }
    for (const std::size_t size : {2399u, 2400u, 2407u, 2408u, 2409u, 2416u, 2417u, 4801u, 65536u, 69999u}) {
        for (const std::size_t first : {0u, 3u, 5u}) {
            SCOPED_TRACE(testing::Message() << size << " bytes after " << first);
            const std::uint32_t expected = bitwise_crc32(bytes.data(), first + size);
            std::vector<unsigned char> scratch(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(first + size));
            const std::uint32_t before = browser::crc32_update(0, bytes.data(), first);
            EXPECT_EQ(browser::crc32_update_in_place(before, scratch.data(), size), expected);
        }
    }
}

} // namespace
