// How many characters a name holds, for the length limits: a well-formed
// UTF-8 sequence of two to four bytes is one character, and every other byte
// (ASCII, a lone lead byte, a continuation byte, an overlong or surrogate
// form, a byte that never starts a sequence) is one on its own. The count
// depends on the bytes alone, never on the locale.
#pragma once

#include <cstddef>

namespace frontend {

// The bytes of the character that begins `text`, which holds `size` > 0
// bytes: the length of the well-formed sequence found there, else 1.
std::size_t character_bytes(const char* text, std::size_t size);

// The characters of the first `size` bytes of `text`.
std::size_t count_characters(const char* text, std::size_t size);

} // namespace frontend
