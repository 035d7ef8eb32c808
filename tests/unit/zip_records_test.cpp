/*
 * Checks the records of a ZIP archive: the local header, the central directory entry and the
 * records that end the archive. The helpers call a builder on a buffer of full capacity and cut it
 * to the length returned, so a refused entry comes back as an empty vector. The tests compare
 * whole records, or read single fields at their offsets with le(), and cover the switch to ZIP64,
 * the names refused and the packing of times and dates.
 */
#include "browser/zip_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Folds from the highest byte down, so the byte at `at` ends up lowest: E8 03 gives 0x03E8, or
// 1000. The index is unchecked, so a record's length has to be established before its fields are
// read.
std::uint64_t le(const Bytes& bytes, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t byte = size; byte > 0; --byte) value = (value << 8) | bytes[at + byte - 1];
    return value;
}

browser::ZipEntry entry_named(const char* name, std::uint64_t size, std::uint64_t offset)
{
    // 13:45:30 packs to 0x6DAF and 5 January 2027 to 0x5E25, which are the bytes AF 6D 25 5E in
    // the golden records below.
    return {name, std::strlen(name), size, 0x12345678u, offset, browser::zip_dos_time(13, 45, 30),
            browser::zip_dos_date(2027, 1, 5)};
}

Bytes local_of(const browser::ZipEntry& entry)
{
    Bytes out(browser::zip_record_capacity);
    out.resize(browser::zip_local_header(entry, out.data()));
    return out;
}

Bytes central_of(const browser::ZipEntry& entry)
{
    Bytes out(browser::zip_record_capacity);
    out.resize(browser::zip_central_header(entry, out.data()));
    return out;
}

Bytes end_of(std::uint64_t entries, std::uint64_t offset, std::uint64_t bytes)
{
    Bytes out(browser::zip_end_capacity);
    out.resize(browser::zip_end_records(entries, offset, bytes, out.data()));
    return out;
}

// One small entry, every byte: stored, UTF-8 name, no data descriptor, made
// on Unix as a regular file of mode 0644.
TEST(ZipRecords, SmallEntryGoldenBytes)
{
    const browser::ZipEntry entry = entry_named("DAY1/a.wav", 48, 1000);
    const Bytes local{0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x08, 0x00, 0x00, 0xaf, 0x6d, 0x25, 0x5e,
                      0x78, 0x56, 0x34, 0x12, 0x30, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x0a, 0x00,
                      0x00, 0x00, 0x44, 0x41, 0x59, 0x31, 0x2f, 0x61, 0x2e, 0x77, 0x61, 0x76};
    const Bytes central{0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x08, 0x00, 0x00, 0xaf, 0x6d,
                        0x25, 0x5e, 0x78, 0x56, 0x34, 0x12, 0x30, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00,
                        0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa4, 0x81,
                        0xe8, 0x03, 0x00, 0x00, 0x44, 0x41, 0x59, 0x31, 0x2f, 0x61, 0x2e, 0x77, 0x61, 0x76};
    const Bytes end{0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,
                    0x00, 0x70, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(local_of(entry), local);
    EXPECT_EQ(browser::zip_local_header_bytes(entry), local.size());
    EXPECT_EQ(central_of(entry), central);
    // Two central entries of 46 + 10 bytes each make the directory size of 112.
    EXPECT_EQ(end_of(2, 5000, 112), end);
}

// ZIP64 exactly where a field is full: an entry of 2^32 - 1 bytes (the
// largest output, whose size is the 32-bit field's "see ZIP64" value), an
// entry past 4 GiB into the archive, and both.
TEST(ZipRecords, Zip64FieldsWhereAClassicFieldIsFull)
{
    // The value itself already counts as full: a size or offset of exactly 2^32 - 1 moves to
    // ZIP64, and one less stays classic.
    constexpr std::uint64_t full = 0xffffffff;
    struct Case {
        const char* what;
        std::uint64_t size;
        std::uint64_t offset;
        // Four bytes of tag and length, then the size twice at eight bytes each: 4 + 16 = 20. A
        // far offset adds nothing here, as a local header has no offset field.
        std::size_t local_extra;
        // Holds just the fields that overflow: 4 + 16 for the sizes, 4 + 8 for the offset, 4 + 24
        // for both.
        std::size_t central_extra;
    };
    const Case cases[] = {
        {"classic", full - 1, full - 1, 0, 0},
        {"largest size", full, 0, 20, 20},
        {"far offset", 100, full, 0, 12},
        {"both", full, std::uint64_t{5} << 32, 20, 28},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const browser::ZipEntry entry = entry_named("a.wav", each.size, each.offset);
        const Bytes local = local_of(entry);
        const Bytes central = central_of(entry);
        const bool zip64 = each.central_extra > 0;
        // The name a.wav takes 5 bytes, so the extra field starts at 35 here and at 51 in the
        // central entry.
        ASSERT_EQ(local.size(), 30 + 5 + each.local_extra);
        ASSERT_EQ(central.size(), 46 + 5 + each.central_extra);
        // Both headers need the same version, and give the same sizes.
        EXPECT_EQ(le(local, 4, 2), zip64 ? 45u : 20u);
        EXPECT_EQ(le(central, 6, 2), le(local, 4, 2));
        // The high byte 3 marks Unix as the maker and the low byte repeats the version needed,
        // giving 0x314 or 0x32D.
        EXPECT_EQ(le(central, 4, 2), 0x300u | le(local, 4, 2));
        EXPECT_EQ(le(local, 18, 4), le(central, 20, 4));
        EXPECT_EQ(le(local, 22, 4), std::min(each.size, full));
        EXPECT_EQ(le(central, 42, 4), std::min(each.offset, full));
        if (each.local_extra > 0) {
            EXPECT_EQ(le(local, 35, 2), 1u);
            EXPECT_EQ(le(local, 37, 2), 16u);
            EXPECT_EQ(le(local, 39, 8), each.size);
            EXPECT_EQ(le(local, 47, 8), each.size);
        }
        if (zip64) {
            EXPECT_EQ(le(central, 51, 2), 1u);
            EXPECT_EQ(le(central, 53, 2), each.central_extra - 4);
            // The offset has no fixed place: it sits at 55 when the size fits its classic field,
            // and at 71 after the two sizes.
            std::size_t at = 55;
            if (each.size >= full) {
                EXPECT_EQ(le(central, at, 8), each.size);
                EXPECT_EQ(le(central, at + 8, 8), each.size);
                at += 16;
            }
            if (each.offset >= full) {
                EXPECT_EQ(le(central, at, 8), each.offset);
            }
        }
    }
}

TEST(ZipRecords, Zip64EndRecordsWhereTheDirectoryOverflows)
{
    struct Case {
        const char* what;
        std::uint64_t entries;
        std::uint64_t offset;
        std::uint64_t bytes;
    };
    // One full field is enough to bring in the ZIP64 records. The classic case stays just below in
    // both: 65534 entries, and a directory that ends at 0xFFFFFFFE.
    const Case cases[] = {
        {"classic", 65534, 0xfffffffe - 100, 100},
        {"65535 entries", 65535, 1000, 100},
        {"directory past 4 GiB", 3, std::uint64_t{1} << 32, 100},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const Bytes end = end_of(each.entries, each.offset, each.bytes);
        const bool zip64 = end.size() > 22;
        EXPECT_EQ(zip64, std::string(each.what) != "classic");
        const std::size_t classic_at = end.size() - 22;
        EXPECT_EQ(le(end, classic_at, 4), 0x06054b50u);
        EXPECT_EQ(le(end, classic_at + 10, 2), std::min<std::uint64_t>(each.entries, 0xffff));
        EXPECT_EQ(le(end, classic_at + 16, 4), std::min<std::uint64_t>(each.offset, 0xffffffff));
        if (!zip64) continue;
        ASSERT_EQ(end.size(), 56u + 20 + 22);
        EXPECT_EQ(le(end, 0, 4), 0x06064b50u);
        // The record's size leaves out its own signature and size field: 56 - 12 = 44.
        EXPECT_EQ(le(end, 4, 8), 44u);
        EXPECT_EQ(le(end, 32, 8), each.entries);
        EXPECT_EQ(le(end, 40, 8), each.bytes);
        EXPECT_EQ(le(end, 48, 8), each.offset);
        EXPECT_EQ(le(end, 56, 4), 0x07064b50u);
        // The ZIP64 end record directly follows the directory, so the locator points to 1000 + 100
        // = 1100 in the second case.
        EXPECT_EQ(le(end, 64, 8), each.offset + each.bytes);
        EXPECT_EQ(le(end, 72, 4), 1u);
    }
}

// Names that could put an entry outside the folder it is extracted into, or
// nowhere, build no record.
TEST(ZipRecords, UnsafeNamesAreRefused)
{
    // Dots are refused where they make up a whole path component, so ..a.wav and .b pass.
    const char* safe[] = {"a.wav", "DAY1/TAKE.wav", "\xd0\x9f\xd1\x80\xd0\xb8.wav", "..a.wav", "a/.b/c.wav"};
    const char* unsafe[] = {"", "/a.wav", "a//b.wav", "a/", "../a.wav", "a/../b.wav", "./a.wav", "a/.",
                            "a\\b.wav", "a\x01.wav", ".."};
    for (const char* name : safe) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(browser::zip_name_is_safe(name, std::strlen(name)));
        EXPECT_GT(local_of(entry_named(name, 1, 0)).size(), 0u);
    }
    for (const char* name : unsafe) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(browser::zip_name_is_safe(name, std::strlen(name)));
        // The builders check the name themselves and return 0, so a caller that skips the check
        // still gets no record.
        EXPECT_EQ(local_of(entry_named(name, 1, 0)).size(), 0u);
        EXPECT_EQ(central_of(entry_named(name, 1, 0)).size(), 0u);
    }
    const std::string longest(browser::zip_max_name_bytes, 'a');
    EXPECT_TRUE(browser::zip_name_is_safe(longest.data(), longest.size()));
    const std::string too_long(browser::zip_max_name_bytes + 1, 'a');
    EXPECT_FALSE(browser::zip_name_is_safe(too_long.data(), too_long.size()));
}

TEST(ZipRecords, DosTimeAndDate)
{
    // Seconds are stored in steps of two, so 59 becomes 29.
    EXPECT_EQ(browser::zip_dos_time(23, 59, 59), (23 << 11) | (59 << 5) | 29);
    // Years count from 1980 in seven bits, so 2107 is stored as 127, the largest value; 1970 is
    // raised to 1 January 1980.
    EXPECT_EQ(browser::zip_dos_date(2107, 12, 31), (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(browser::zip_dos_date(1970, 1, 1), (1 << 5) | 1);
}

} // namespace
