#include "frontend/naming.h"

#include <cstring>

#include "frontend/characters.h"

namespace frontend {
namespace {

static_assert(sizeof source_extension == sizeof output_extension,
              "both extensions leave the same room for the stem");

// Copies `length` bytes of `stem` and then `extension` into the field. A dot
// is never part of a longer character, so a stem cut at one keeps whole
// characters.
// cppcheck-suppress constParameter ; `out` is written through std::memcpy
bool join(const char* stem, std::size_t length, const char* extension, NameField& out)
{
    const std::size_t extension_length = std::strlen(extension);
    if (length + extension_length > name_field_bytes ||
        count_characters(stem, length) + count_characters(extension, extension_length) >
            name_capacity) {
        return false;
    }
    std::memcpy(out, stem, length);
    std::memcpy(out + length, extension, extension_length + 1);
    return true;
}

} // namespace

bool derive_source_name(const NameField& typed, NameField& source)
{
    const std::size_t length = std::strlen(typed);
    if (std::strchr(typed, '.') != nullptr) {
        return join(typed, length, "", source);
    }
    return join(typed, length, source_extension, source);
}

bool derive_output_name(const NameField& typed, NameField& output)
{
    const char* dot = std::strchr(typed, '.');
    const std::size_t stem = dot != nullptr ? static_cast<std::size_t>(dot - typed)
                                            : std::strlen(typed);
    return join(typed, stem, output_extension, output);
}

std::size_t output_stem_length(const char* name)
{
    const char* dot = std::strchr(name, '.');
    return dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
}

} // namespace frontend
