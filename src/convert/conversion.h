// The conversion modes and the ways a conversion can fail, shared by the
// converters and the front end that picks one.
#pragma once

namespace convert {

enum class ConversionMode {
    Mono12To16,
    MonoDuplicate,
    MonoLeftOnly,
    MonoRightOnly,
    TwoMonoInterleave,
};

enum class Failure {
    none,
    source_too_large,     // the output would pass 4294967295 bytes
    insufficient_memory,
    read_failed,
    write_failed,         // also a failed final close or replace of the output
};

} // namespace convert
