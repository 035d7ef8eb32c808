#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pcm2wav-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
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
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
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
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
        words.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return words;
}

std::vector<std::uint16_t> ramp(std::size_t count, std::uint16_t start)
{
    std::vector<std::uint16_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = static_cast<std::uint16_t>(start + i);
    }
    return words;
}

} // namespace testing_support
