// The sample-rate rule and the name derivation against models of their rules.
// The input up to its first NUL is the rate answer (of any length, so digit
// runs far beyond 64 bits are reached); as many of its first bytes as a name
// field holds are the name answer.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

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
