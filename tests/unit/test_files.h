// Small helpers for tests that need real files: a private temporary
// directory, whole-file reads and writes, and little-endian word packing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

namespace testing_support {

#ifdef _WIN32
inline constexpr const char* null_device = "NUL";
// Without it, a file opened by descriptor translates line ends and ends at 0x1A.
inline constexpr int open_binary = O_BINARY;
#else
inline constexpr const char* null_device = "/dev/null";
inline constexpr int open_binary = 0;
#endif

using Bytes = std::vector<unsigned char>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const;

private:
    std::string root_;
};

void write_file(const std::string& path, const Bytes& bytes);

// A stream that reads `bytes`, which must outlive it (in memory, or from a
// file in `dir` where the C library cannot read from memory).
std::FILE* open_input_bytes(const std::string& bytes, const TempDir& dir);
Bytes read_file(const std::string& path);

// Little-endian bytes of the given 16-bit words.
Bytes words_to_bytes(const std::vector<std::uint16_t>& words);
std::vector<std::uint16_t> bytes_to_words(const Bytes& bytes, std::size_t offset);

// Words 0, 1, 2, ... (mod 2^16): a lost, doubled or swapped word shows.
std::vector<std::uint16_t> ramp(std::size_t count, std::uint16_t start = 0);

} // namespace testing_support
