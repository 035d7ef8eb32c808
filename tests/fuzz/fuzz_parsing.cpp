// The sample-rate rule and the name derivation against models of their rules,
// and the inspection's header check and word evidence on the input's bytes.
// The input up to its first NUL is the rate answer (of any length, so digit
// runs far beyond 64 bits are reached); as many of its first bytes as a name
// field holds are the name answer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "convert/inspection.h"
#include "frontend/conversion_run.h"
#include "frontend/naming.h"
#include "frontend/sample_rate.h"
#include "fuzz_support.h"

namespace {

using fuzz::require;

// The source name: the answer as typed when it holds a dot, else the answer
// with ".raw"; nullopt when that does not fit 15 characters.
std::optional<std::string> model_source_name(const std::string& typed)
{
    std::string name = typed.find('.') != std::string::npos ? typed : typed + ".raw";
    if (fuzz::model_characters(name) > 15) {
        return std::nullopt;
    }
    return name;
}

// The output name: the answer up to its first dot, with ".wav".
std::optional<std::string> model_output_name(const std::string& typed)
{
    std::string name = typed.substr(0, typed.find('.')) + ".wav";
    if (fuzz::model_characters(name) > 15) {
        return std::nullopt;
    }
    return name;
}

void require_name(bool derived, const frontend::NameField& field,
                  const std::optional<std::string>& expected, const std::string& typed,
                  const char* which)
{
    const std::string context = std::string(which) + " of \"" + fuzz::escaped(typed) + "\"";
    require(derived == expected.has_value(), context + ": fits or not");
    if (!derived) {
        return;
    }
    const std::size_t length = strnlen(field, sizeof field);
    require(length < sizeof field, context + ": not terminated within the field");
    require(std::string(field, length) == *expected,
            context + ": \"" + fuzz::escaped(std::string(field, length)) + "\", expected \"" +
                fuzz::escaped(*expected) + "\"");
}

// How far the rate rule reads an answer: blanks, a sign and digits; 0 when
// there is no digit. Whether anything but blanks follows the digits.
void require_reading(const std::string& text)
{
    const frontend::RateReading reading = frontend::read_sample_rate(text.c_str());
    std::size_t at = text.find_first_not_of(" \t");
    at = at == std::string::npos ? text.size() : at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const std::size_t digits_end = std::min(text.find_first_not_of("0123456789", at), text.size());
    const bool any_digit = digits_end > at;
    const std::size_t rest = std::min(text.find_first_not_of(" \t", digits_end), text.size());
    const std::string context = "rate answer \"" + fuzz::escaped(text) + "\"";
    require(reading.read_bytes == (any_digit ? digits_end : 0), context + ": bytes read");
    require(reading.stopped_early == (any_digit && rest < text.size()), context + ": stopped early");
}

// The evidence of the input's whole words as one run, and its header kind:
// no read past the input, and counts that agree with the words.
void require_inspection(const std::uint8_t* data, std::size_t size)
{
    const convert::HeaderKind header = convert::header_of(data, size);
    convert::WordEvidence evidence{};
    convert::inspect_run(data, size / 2, evidence);
    bool all_zero = true;
    for (std::size_t i = 0; i < size / 2 * 2; ++i) {
        all_zero = all_zero && data[i] == 0;
    }
    require(evidence.words == size / 2 && evidence.steps == (size < 4 ? 0 : size / 2 - 1), "word counts");
    require(evidence.wide_words <= evidence.words, "wide words");
    const convert::InspectionFigures figures = convert::figures_of(evidence);
    require(figures.silent == (size >= 2 && all_zero), "silent");
    require(figures.swapped_roughness > 0, "roughness");
    const convert::SourceVerdict verdict = convert::verdict_of(header, figures, true);
    require((verdict == convert::SourceVerdict::has_header) == (header != convert::HeaderKind::none), "header verdict");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));

    std::uint32_t rate = 0;
    const bool valid = frontend::parse_sample_rate(text.c_str(), rate) == frontend::RateResult::rate;
    const std::optional<std::uint32_t> expected_rate = fuzz::model_rate(text);
    require(valid == expected_rate.has_value(),
            "rate answer \"" + fuzz::escaped(text) + "\": valid or not");
    require(!valid || rate == *expected_rate,
            "rate answer \"" + fuzz::escaped(text) + "\": " + std::to_string(rate) +
                ", expected " + std::to_string(expected_rate.value_or(0)));

    require_reading(text);
    require_inspection(data, size);

    const std::string typed = text.substr(0, frontend::name_field_bytes);
    frontend::NameField field{};
    std::memcpy(field, typed.c_str(), typed.size() + 1);
    frontend::NameField source{};
    frontend::NameField output{};
    // Filled beforehand, so a missing terminator shows.
    std::memset(source, 'S', sizeof source);
    std::memset(output, 'O', sizeof output);
    require_name(frontend::derive_source_name(field, source), source, model_source_name(typed),
                 typed, "source name");
    require_name(frontend::derive_output_name(field, output), output, model_output_name(typed),
                 typed, "output name");
    return 0;
}
