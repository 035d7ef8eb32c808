/*
 * Gives the tests self-removing directories, whole-file reads and writes, and conversion between
 * 16-bit words and bytes, low byte first. A TempDir must outlive the use of the files under it, as
 * its destructor deletes the whole tree. Writing throws on failure, whereas reading a file that
 * cannot be opened gives an empty result.
 */
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#endif

namespace testing_support {

TempDir::TempDir()
{
#ifdef _WIN32
    // No mkdtemp: the first new name of this process's numbered ones.
    static unsigned made = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / ("pcm2wav-test-" + std::to_string(_getpid()) + "-" + std::to_string(made++));
        std::error_code error;
        // Also false for a directory that exists already, such as one left by an earlier process
        // with the same id; the next number is then tried.
        if (std::filesystem::create_directory(candidate, error)) {
            root_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("no temporary directory");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "pcm2wav-test-XXXXXX").string();
    // Replaces the X characters in place, so `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
#endif
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A destructor must not throw, so a failed removal is taken as an error code and dropped.
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const
{
    return root_ + "/" + name;
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well as a failed write, since both leave the stream in a failed
    // state.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The caller closes the stream. With fmemopen it reads the string's own memory, so `bytes` must
// outlive it and must not be a temporary.
std::FILE* open_input_bytes(const std::string& bytes, const TempDir& dir)
{
#ifdef _WIN32
    const std::string path = dir.path("input");
    write_file(path, Bytes(bytes.begin(), bytes.end()));
    return std::fopen(path.c_str(), "rb");
#else
    static_cast<void>(dir);
    // fmemopen needs a size of at least 1: an empty input is the string's
    // terminator, consumed at once.
    std::FILE* stream =
        fmemopen(const_cast<char*>(bytes.data()), bytes.empty() ? 1 : bytes.size(), "r");
    if (stream != nullptr && bytes.empty()) {
        std::fgetc(stream);
    }
    return stream;
#endif
}

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes words_to_bytes(const std::vector<std::uint16_t>& words)
{
    Bytes bytes;
    for (const std::uint16_t word : words) {
        bytes.push_back(static_cast<unsigned char>(word & 0xFFu));
        bytes.push_back(static_cast<unsigned char>(word >> 8));
    }
    return bytes;
}

std::vector<std::uint16_t> bytes_to_words(const Bytes& bytes, std::size_t offset)
{
    std::vector<std::uint16_t> words;
    // Testing i + 1 drops an odd last byte and copes with empty input: 5 bytes from offset 0 give
    // two words.
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
        words.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return words;
}

std::vector<std::uint16_t> ramp(std::size_t count, std::uint16_t start)
{
    std::vector<std::uint16_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Wraps after 0xFFFF to 0, so long ramps repeat.
        words[i] = static_cast<std::uint16_t>(start + i);
    }
    return words;
}

} // namespace testing_support
