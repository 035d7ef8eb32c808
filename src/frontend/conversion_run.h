// The state of one run of the tool: the chosen mode, the names, the open files
// and the sample rate. The front end fills it and lends it to a converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace frontend {

// The mode as the dispatch tests it.
struct ModeSelector {
    std::uint8_t stereo;    // 0: mono output, 1: stereo output
    std::uint8_t duplicate; // 1: the sample goes to both channels
    std::uint8_t channel;   // 0: left only, 1: right only, 2: two sources
};

// A name field: at most 15 characters (counted as frontend/characters.h
// says), each of up to four bytes, and the terminator.
inline constexpr std::size_t name_capacity = 15;
inline constexpr std::size_t max_character_bytes = 4;
inline constexpr std::size_t name_field_bytes = name_capacity * max_character_bytes;
using NameField = char[name_field_bytes + 1];

// An open source file and the identity it had when it was opened.
struct OpenSource {
    platform::FileHandle handle = platform::no_file;
    platform::FileIdentity identity{};
};

struct ConversionRun {
    ModeSelector mode{};
    NameField typed_name{};
    NameField first_source_name{};
    NameField typed_second_name{};
    NameField second_source_name{};
    NameField output_name{};
    OpenSource first_source;
    OpenSource second_source; // two-source mode only
    platform::OutputFile output;
    std::uint32_t sample_rate = 0;
};

// Closes whatever the run still holds open, ignoring errors, and removes a
// pending output. The tool itself never needs it (a failed run has discarded
// its output already and ends without closing); it serves callers that drive
// runs inside one process.
void release_run_files(ConversionRun& run);

} // namespace frontend
