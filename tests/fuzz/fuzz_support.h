// Helpers shared by the fuzz targets: checks that abort, scratch directories,
// whole-file I/O, and the models that the tool's results are compared with.
// The models are written from the tool's documented rules, not from its code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fuzz {

using Bytes = std::vector<unsigned char>;

// Ends the process with a crash that libFuzzer records, naming the broken rule.
[[noreturn]] inline void broken(const std::string& what)
{
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const std::string& what)
{
    if (!holds) {
        broken(what);
    }
}

// Shows bytes readably in a report: printable ASCII as is, the rest escaped.
inline std::string escaped(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// A fresh directory under $TMPDIR (or /tmp), as an absolute path.
inline std::string make_scratch_dir(const char* stem)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                          stem + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    require(mkdtemp(path.data()) != nullptr, "cannot create a scratch directory");
    char* absolute = realpath(path.data(), nullptr);
    require(absolute != nullptr, "cannot resolve the scratch directory");
    std::string result(absolute);
    std::free(absolute);
    return result;
}

inline void remove_tree(const std::string& path)
{
    nftw(
        path.c_str(),
        [](const char* name, const struct stat*, int, struct FTW*) { return std::remove(name); },
        16, FTW_DEPTH | FTW_PHYS);
}

inline void write_file(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "cannot create " + path);
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    require(std::fclose(file) == 0 && written, "cannot write " + path);
}

inline Bytes read_file(const std::string& path)
{
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    require(file != nullptr, "cannot open " + path);
    unsigned char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    require(!std::ferror(file), "cannot read " + path);
    std::fclose(file);
    return bytes;
}

// The open descriptors, to tell that a run left none of its files open. New
// descriptors take the lowest free numbers, so the scan ends after a long gap.
inline std::vector<int> open_descriptors()
{
    std::vector<int> open;
    for (int fd = 0, gap = 0; gap < 32; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            open.push_back(fd);
            gap = 0;
        } else {
            ++gap;
        }
    }
    return open;
}

// The characters of a name as the limits count them: a sequence of two to
// four bytes whose code point fits its length (no overlong form), is no
// surrogate and is at most U+10FFFF is one character; every other byte is one
// on its own.
inline std::size_t model_characters(std::string_view text)
{
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        std::uint32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1Fu, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0Fu, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07u, smallest = 0x10000;
        }
        bool whole = length > 1 && at + length <= text.size();
        for (std::size_t i = 1; whole && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        whole = whole && code >= smallest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        at += whole ? length : 1;
        ++count;
    }
    return count;
}

// The sample-rate rule: blanks and tabs skipped, one optional sign, then the
// decimal digits up to the first other character. No digits, or a value of
// zero, give 11025; 1 to 1073741823 is the rate; a negative or larger value is
// invalid (nullopt). `text` is the answer up to its first NUL.
inline std::optional<std::uint32_t> model_rate(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::string digits;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits += text[at];
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) {
        return 11025;
    }
    // 1073741823 has ten digits; compare as text so no length can overflow.
    const std::string largest = "1073741823";
    if (negative || digits.size() > largest.size() ||
        (digits.size() == largest.size() && digits > largest)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(digits));
}

inline void put_le(Bytes& out, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

inline void put_text(Bytes& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text));
}

// The whole WAV file that a conversion in `mode` (the menu key, 1 to 5) must
// write. Sources are little-endian 16-bit words; an odd last byte is no word.
//   1: each word shifted left by four bits, modulo 2^16, mono;
//   2: each word to both channels; 3: left only, right silent; 4: right only;
//   5: word i of the first source left, of the second right, as many frames
//      as the longer source has words, the shorter one silent past its end.
inline Bytes model_wav(int mode, std::uint32_t rate, const Bytes& first, const Bytes& second)
{
    const auto word_at = [](const Bytes& source, std::size_t i) -> std::uint32_t {
        if (2 * i + 1 >= source.size()) {
            return 0;
        }
        return source[2 * i] | (std::uint32_t{source[2 * i + 1]} << 8);
    };
    const std::size_t first_words = first.size() / 2;
    const std::size_t second_words = second.size() / 2;
    const std::size_t frames = mode == 5 ? std::max(first_words, second_words) : first_words;
    const std::uint32_t channels = mode == 1 ? 1 : 2;
    const auto data_size = static_cast<std::uint32_t>(frames * channels * 2);

    Bytes out;
    out.reserve(44 + data_size);
    put_text(out, "RIFF");
    put_le(out, data_size + 36, 4);
    put_text(out, "WAVEfmt ");
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * channels * 2, 4);
    put_le(out, channels * 2, 2);
    put_le(out, 16, 2);
    put_text(out, "data");
    put_le(out, data_size, 4);

    out.resize(44 + data_size);
    unsigned char* at = out.data() + 44;
    const auto put_sample = [&at](std::uint32_t sample) {
        *at++ = static_cast<unsigned char>(sample);
        *at++ = static_cast<unsigned char>(sample >> 8);
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t w = word_at(first, i);
        switch (mode) {
        case 1:
            put_sample((w << 4) & 0xFFFFu);
            break;
        case 2:
            put_sample(w);
            put_sample(w);
            break;
        case 3:
            put_sample(w);
            put_sample(0);
            break;
        case 4:
            put_sample(0);
            put_sample(w);
            break;
        default:
            put_sample(w);
            put_sample(word_at(second, i));
            break;
        }
    }
    return out;
}

// Compares a written file with the model's and names the first difference.
inline void require_same_file(const Bytes& written, const Bytes& expected, const std::string& what)
{
    const auto mismatch = std::mismatch(written.begin(), written.end(), expected.begin(),
                                        expected.end());
    if (mismatch.first == written.end() && mismatch.second == expected.end()) {
        return;
    }
    const auto at = static_cast<std::size_t>(mismatch.first - written.begin());
    broken(what + ": " + std::to_string(written.size()) + " bytes written, " +
           std::to_string(expected.size()) + " expected, first difference at byte " +
           std::to_string(at));
}

} // namespace fuzz
