#include "browser/zip_records.h"

namespace browser {
namespace {

// Local header (30 bytes, then the name and the extra field):
//   0 signature   4 version needed   6 flags   8 method   10 time   12 date
//  14 CRC-32     18 compressed size 22 size   26 name length   28 extra length
// Central header (46 bytes, then the name and the extra field):
//   0 signature   4 version made by  6 version needed   8 flags  10 method
//  12 time       14 date            16 CRC-32  20 compressed size  24 size
//  28 name length  30 extra length  32 comment length  34 first disk
//  36 internal attributes  38 external attributes  42 local header's offset
// ZIP64 extra field: 0 tag 1, 2 length, then the size, the compressed size
// and the offset, 8 bytes each, only those whose classic field is full (the
// local header holds both sizes whenever it has the field).
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t end_signature = 0x06054b50;

constexpr std::size_t local_fixed_bytes = 30;
constexpr std::size_t zip64_end_bytes = 56;

constexpr std::uint16_t zip64_tag = 0x0001;
constexpr std::uint64_t zip64_field_bytes = 8;
constexpr std::uint64_t full32 = 0xffffffff;
constexpr std::uint64_t full16 = 0xffff;

// Stored entries need version 2.0; ZIP64 fields need 4.5.
constexpr std::uint16_t version_classic = 20;
constexpr std::uint16_t version_zip64 = 45;
// The upper byte of "version made by": the system whose attributes the
// external attributes hold. Unix, so that readers take the names as the
// UTF-8 that bit 11 of the flags says they are, not as a DOS code page.
constexpr std::uint16_t made_on_unix = 3 << 8;
// Bit 11: the name is UTF-8. No other flag: no data descriptor follows.
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint16_t method_stored = 0;
// A regular file, read-write for its owner and readable by all (0100644).
constexpr std::uint32_t regular_file_attributes = 0100644u << 16;

constexpr int first_dos_year = 1980;

unsigned char* put16(unsigned char* out, std::uint64_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    return out + 2;
}

unsigned char* put32(unsigned char* out, std::uint64_t value)
{
    for (int byte = 0; byte < 4; ++byte) {
        out[byte] = static_cast<unsigned char>(value >> (8 * byte));
    }
    return out + 4;
}

unsigned char* put64(unsigned char* out, std::uint64_t value)
{
    for (int byte = 0; byte < 8; ++byte) {
        out[byte] = static_cast<unsigned char>(value >> (8 * byte));
    }
    return out + 8;
}

unsigned char* put_bytes(unsigned char* out, const char* bytes, std::size_t size)
{
    for (std::size_t at = 0; at < size; ++at) {
        out[at] = static_cast<unsigned char>(bytes[at]);
    }
    return out + size;
}

// A 32-bit field, or its full value where the true one goes in ZIP64's.
std::uint64_t classic(std::uint64_t value) { return value >= full32 ? full32 : value; }

bool size_needs_zip64(const ZipEntry& entry) { return entry.size >= full32; }
bool offset_needs_zip64(const ZipEntry& entry) { return entry.offset >= full32; }

std::uint16_t version_needed(const ZipEntry& entry)
{
    return size_needs_zip64(entry) || offset_needs_zip64(entry) ? version_zip64 : version_classic;
}

std::size_t local_extra_bytes(const ZipEntry& entry)
{
    return size_needs_zip64(entry) ? 4 + 2 * zip64_field_bytes : 0;
}

std::size_t central_extra_bytes(const ZipEntry& entry)
{
    const std::size_t fields = (size_needs_zip64(entry) ? 2 : 0) + (offset_needs_zip64(entry) ? 1 : 0);
    return fields == 0 ? 0 : 4 + zip64_field_bytes * fields;
}

// The fields that both headers share, from "version needed" to the extra
// field's length.
unsigned char* put_common(unsigned char* out, const ZipEntry& entry, std::size_t extra_bytes)
{
    out = put16(out, version_needed(entry));
    out = put16(out, flag_utf8_name);
    out = put16(out, method_stored);
    out = put16(out, entry.dos_time);
    out = put16(out, entry.dos_date);
    out = put32(out, entry.crc);
    out = put32(out, classic(entry.size));
    out = put32(out, classic(entry.size));
    out = put16(out, entry.name_bytes);
    return put16(out, extra_bytes);
}

} // namespace

bool zip_name_is_safe(const char* name, std::size_t name_bytes)
{
    if (name_bytes == 0 || name_bytes > zip_max_name_bytes) {
        return false;
    }
    std::size_t part_start = 0;
    for (std::size_t at = 0; at <= name_bytes; ++at) {
        if (at < name_bytes && name[at] != '/') {
            const auto byte = static_cast<unsigned char>(name[at]);
            if (byte < 0x20 || byte == 0x7f || byte == '\\') {
                return false;
            }
            continue;
        }
        const std::size_t part_bytes = at - part_start;
        if (part_bytes == 0) {
            return false; // a leading `/`, `//` or a trailing `/`
        }
        if (name[part_start] == '.' && (part_bytes == 1 || (part_bytes == 2 && name[part_start + 1] == '.'))) {
            return false;
        }
        part_start = at + 1;
    }
    return true;
}

std::uint16_t zip_dos_time(int hour, int minute, int second)
{
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::uint16_t zip_dos_date(int year, int month, int day)
{
    if (year < first_dos_year) {
        return static_cast<std::uint16_t>((1 << 5) | 1);
    }
    return static_cast<std::uint16_t>(((year - first_dos_year) << 9) | (month << 5) | day);
}

std::size_t zip_local_header_bytes(const ZipEntry& entry)
{
    return local_fixed_bytes + entry.name_bytes + local_extra_bytes(entry);
}

std::size_t zip_local_header(const ZipEntry& entry, unsigned char* out)
{
    if (!zip_name_is_safe(entry.name, entry.name_bytes)) {
        return 0;
    }
    unsigned char* at = put32(out, local_signature);
    at = put_common(at, entry, local_extra_bytes(entry));
    at = put_bytes(at, entry.name, entry.name_bytes);
    if (size_needs_zip64(entry)) {
        at = put16(at, zip64_tag);
        at = put16(at, 2 * zip64_field_bytes);
        at = put64(at, entry.size);
        at = put64(at, entry.size);
    }
    return static_cast<std::size_t>(at - out);
}

std::size_t zip_central_header(const ZipEntry& entry, unsigned char* out)
{
    if (!zip_name_is_safe(entry.name, entry.name_bytes)) {
        return 0;
    }
    const std::size_t extra_bytes = central_extra_bytes(entry);
    unsigned char* at = put32(out, central_signature);
    at = put16(at, made_on_unix | version_needed(entry));
    at = put_common(at, entry, extra_bytes);
    at = put16(at, 0); // comment
    at = put16(at, 0); // first disk
    at = put16(at, 0); // internal attributes
    at = put32(at, regular_file_attributes);
    at = put32(at, classic(entry.offset));
    at = put_bytes(at, entry.name, entry.name_bytes);
    if (extra_bytes > 0) {
        at = put16(at, zip64_tag);
        at = put16(at, extra_bytes - 4);
        if (size_needs_zip64(entry)) {
            at = put64(at, entry.size);
            at = put64(at, entry.size);
        }
        if (offset_needs_zip64(entry)) {
            at = put64(at, entry.offset);
        }
    }
    return static_cast<std::size_t>(at - out);
}

std::size_t zip_end_records(std::uint64_t entries, std::uint64_t directory_offset,
                            std::uint64_t directory_bytes, unsigned char* out)
{
    unsigned char* at = out;
    const bool zip64 = entries >= full16 || directory_offset >= full32 || directory_bytes >= full32;
    if (zip64) {
        const std::uint64_t record_offset = directory_offset + directory_bytes;
        at = put32(at, zip64_end_signature);
        at = put64(at, zip64_end_bytes - 12); // the bytes that follow this field
        at = put16(at, made_on_unix | version_zip64);
        at = put16(at, version_zip64);
        at = put32(at, 0); // this disk
        at = put32(at, 0); // the directory's disk
        at = put64(at, entries);
        at = put64(at, entries);
        at = put64(at, directory_bytes);
        at = put64(at, directory_offset);
        at = put32(at, zip64_locator_signature);
        at = put32(at, 0); // the ZIP64 end record's disk
        at = put64(at, record_offset);
        at = put32(at, 1); // disks in all
    }
    at = put32(at, end_signature);
    at = put16(at, 0); // this disk
    at = put16(at, 0); // the directory's disk
    at = put16(at, entries >= full16 ? full16 : entries);
    at = put16(at, entries >= full16 ? full16 : entries);
    at = put32(at, classic(directory_bytes));
    at = put32(at, classic(directory_offset));
    at = put16(at, 0); // comment
    return static_cast<std::size_t>(at - out);
}

} // namespace browser
