/*
 * Leads from a menu key to a selector, from there to a conversion mode and its converter, and
 * translates the converter's failure into the run's. select_mode fills the selector that the later
 * steps only read.
 */
#include "frontend/modes.h"

namespace frontend {
namespace {

constexpr std::uint8_t left_channel = 0;
constexpr std::uint8_t right_channel = 1;
constexpr std::uint8_t two_sources = 2;

} // namespace

bool select_mode(char key, ModeSelector& selector)
{
    for (const MenuEntry& entry : menu) {
        if (entry.key == key) {
            selector = entry.selector;
            return true;
        }
    }
    // An unknown key leaves the selector as it was.
    return false;
}

bool wants_second_source(const ModeSelector& selector)
{
    // Must agree with the default case of mode_of, or interleaving would run without an open
    // second source.
    return selector.stereo == 1 && selector.duplicate == 0 && selector.channel == two_sources;
}

// The fields are tested in this order, and exactly one test holds for the
// selector of a menu key.
convert::ConversionMode mode_of(const ModeSelector& selector)
{
    using convert::ConversionMode;
    // Key 1 sets {0, 0, 0} and key 2 {1, 1, 0}; were the channel tested first, both would pass for
    // left only.
    if (selector.stereo == 0) {
        return ConversionMode::Mono12To16;
    }
    if (selector.duplicate == 1) {
        return ConversionMode::MonoDuplicate;
    }
    switch (selector.channel) {
    case left_channel:
        return ConversionMode::MonoLeftOnly;
    case right_channel:
        return ConversionMode::MonoRightOnly;
    default:
        return ConversionMode::TwoMonoInterleave;
    }
}

convert::Failure convert_in_mode(const ModeSelector& selector, convert::ConversionJob& job)
{
    using convert::ConversionMode;
    const ConversionMode mode = mode_of(selector);
    switch (mode) {
    case ConversionMode::Mono12To16:
        return convert::convert_mono12(job);
    case ConversionMode::TwoMonoInterleave:
        return convert::interleave_two_mono(job);
    case ConversionMode::MonoDuplicate:
    case ConversionMode::MonoLeftOnly:
    case ConversionMode::MonoRightOnly:
        break;
    }
    // One converter serves these three modes, so it needs the mode to choose its frame rule.
    return convert::expand_mono_to_stereo(job, mode);
}

Failure failure_of(convert::Failure failure)
{
    switch (failure) {
    case convert::Failure::none:
        break;
    case convert::Failure::source_too_large:
        return Failure::source_too_large;
    case convert::Failure::insufficient_memory:
        return Failure::insufficient_memory;
    case convert::Failure::read_failed:
        return Failure::read_failed;
    case convert::Failure::write_failed:
        return Failure::write_failed;
    }
    // Whatever leaves the switch counts as success, so a failure added to convert::Failure needs
    // its own case above.
    return Failure::none;
}

} // namespace frontend
