// Reads a source as the page's preview does (128 words at each of 100 evenly
// spaced places, and its first bytes) and prints what the core's inspection
// makes of it, one line per source:
//   NAME WORDS SWAPPED_ROUGHNESS WIDE_SHARE SILENT HEADER VERDICT_MODE_1 VERDICT_MODE_2
// with the header and verdicts as their numbers. For the tests on real
// recordings.
#include <cstdio>
#include <vector>

#include "convert/inspection.h"

namespace {

constexpr std::size_t places = 100;
constexpr std::size_t place_words = 128;

bool inspect_file(const char* name)
{
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(file);

    // The preview's places, as web/page/preview.js picks them over the frames of
    // a mono output.
    const std::size_t frames = bytes.size() / 2;
    const std::size_t span = frames < place_words ? frames : place_words;
    const std::size_t count = frames == 0 ? 0 : std::min(places, (frames + place_words - 1) / place_words);
    convert::WordEvidence evidence{};
    for (std::size_t place = 0; place < count; ++place) {
        const std::size_t start = count < places ? place * span
                                                 : static_cast<std::size_t>(
                                                       static_cast<double>(place * (frames - span)) /
                                                           (places - 1) + 0.5);
        const std::size_t words = std::min(span, frames - start);
        convert::inspect_run(bytes.data() + 2 * start, words, evidence);
    }
    const std::size_t head = std::min(bytes.size(), convert::header_probe_bytes);
    const convert::HeaderKind header = convert::header_of(bytes.data(), head);
    const convert::InspectionFigures figures = convert::figures_of(evidence);
    std::printf("%s %llu %.3f %.4f %d %d %d %d\n", name, static_cast<unsigned long long>(figures.words),
                figures.swapped_roughness, figures.wide_share, figures.silent ? 1 : 0,
                static_cast<int>(header), static_cast<int>(convert::verdict_of(header, figures, true)),
                static_cast<int>(convert::verdict_of(header, figures, false)));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool all = true;
    for (int i = 1; i < argc; ++i) {
        all = inspect_file(argv[i]) && all;
    }
    return all ? 0 : 1;
}
