// The records of a ZIP archive of stored (uncompressed) entries, as the page
// writes one: a local header before each entry's bytes, a central header per
// entry, and the end records. Each builder fills a caller's buffer and
// returns the record's length; nothing here does I/O.
//
// Every entry's size is known before its first byte and its CRC-32 once its
// last byte is written, so the local header is written after the entry, into
// the room left for it: no data descriptor follows an entry, and its local
// and central headers say the same. Entries are said to be made on Unix, as
// regular files, with UTF-8 names; ZIP64 fields appear exactly where a size,
// an offset or the entry count does not fit its classic field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace browser {

// An entry as both of its headers describe it.
struct ZipEntry {
    const char* name;     // UTF-8, `/` between folders
    std::size_t name_bytes;
    std::uint64_t size;   // stored, so compressed and uncompressed alike
    std::uint32_t crc;
    std::uint64_t offset; // of its local header in the archive
    std::uint16_t dos_time;
    std::uint16_t dos_date;
};

// The longest name an entry may have, and the room the longest record of an
// entry takes: a central header with every ZIP64 field.
constexpr std::size_t zip_max_name_bytes = 1024;
constexpr std::size_t zip_central_fixed_bytes = 46;
constexpr std::size_t zip_zip64_extra_max_bytes = 4 + 3 * 8;
constexpr std::size_t zip_record_capacity =
    zip_central_fixed_bytes + zip_max_name_bytes + zip_zip64_extra_max_bytes;

// The end records: a ZIP64 end record and its locator where needed, then the
// classic end record.
constexpr std::size_t zip_end_capacity = 56 + 20 + 22;

// Whether `name` may be an entry's name: not empty, at most
// zip_max_name_bytes, relative, `/` between its parts, no part empty, "." or
// "..", no backslash and no control character. A name that fails would let a
// reader put the entry outside the folder it extracts into, or nowhere.
bool zip_name_is_safe(const char* name, std::size_t name_bytes);

// The DOS time and date fields for a local time; years before 1980 (which
// the fields cannot hold) give 1980-01-01 00:00.
std::uint16_t zip_dos_time(int hour, int minute, int second);
std::uint16_t zip_dos_date(int year, int month, int day);

// The length of the entry's local header: the room to leave before its bytes.
std::size_t zip_local_header_bytes(const ZipEntry& entry);

// Each fills `out` (at least zip_record_capacity, or zip_end_capacity for the
// end records) and returns the bytes written; 0 for a name that is not safe.
std::size_t zip_local_header(const ZipEntry& entry, unsigned char* out);
std::size_t zip_central_header(const ZipEntry& entry, unsigned char* out);
std::size_t zip_end_records(std::uint64_t entries, std::uint64_t directory_offset,
                            std::uint64_t directory_bytes, unsigned char* out);

} // namespace browser
