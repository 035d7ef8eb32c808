// How the typed answers become the source and output file names.
#pragma once

#include "frontend/conversion_run.h"

namespace frontend {

inline constexpr char source_extension[] = ".raw";
inline constexpr char output_extension[] = ".wav";

// Longest answer without a dot (room for ".raw") and longest part of the
// first answer before its first dot (room for ".wav").
inline constexpr std::size_t max_name_stem = name_capacity - (sizeof source_extension - 1);

// The source name for an answer: the answer as typed when it holds a dot,
// else the answer with ".raw". False when that name would not fit a field:
// more than 15 characters.
bool derive_source_name(const NameField& typed, NameField& source);

// The output name: the first answer up to its first dot, with ".wav".
// False when that name would not fit a field.
bool derive_output_name(const NameField& typed, NameField& output);

// The length of a name's stem: the bytes before its first dot, or the whole
// name when it has none. The output's name is that stem with
// output_extension. It serves names that are not console answers, such as a
// file picked in the browser, so no field limit applies.
std::size_t output_stem_length(const char* name);

} // namespace frontend
