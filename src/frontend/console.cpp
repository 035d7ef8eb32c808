#include "frontend/console.h"

#include <cstring>

#include "frontend/characters.h"
#include "platform/platform.h"

namespace frontend {

void say(const Console& console, const char* text)
{
    platform::write_text(console.output, text, std::strlen(text));
}

namespace {

void skip_rest_of_line(const Console& console)
{
    int c = 0;
    while ((c = platform::read_answer_byte(console.input)) != EOF && c != '\n') {
    }
}

} // namespace

KeyResult read_key(const Console& console, char& key)
{
    const int c = platform::read_key(console.input);
    if (c == EOF) {
        return KeyResult::end_of_input;
    }
    key = static_cast<char>(c);
    return KeyResult::key;
}

LineResult read_line(const Console& console, NameField& field)
{
    // One byte more than the field, to tell "a full field and a CR before the
    // line feed" from a line too long for the field. A line of more bytes than
    // the field holds more than 15 characters, since none has more than four.
    char line[name_field_bytes + 2];
    std::size_t length = 0;  // bytes of the line seen so far
    std::size_t held = 0;    // bytes kept in `line`
    bool nul_seen = false;
    bool read_any = false;
    const int end_of_input = platform::line_end_of_input_byte(console.input);
    int c = 0;
    while ((c = platform::read_answer_byte(console.input)) != EOF) {
        if (!read_any && c == end_of_input) {
            skip_rest_of_line(console);
            return LineResult::end_of_input;
        }
        read_any = true;
        if (c == '\n') {
            break;
        }
        if (held < sizeof line) {
            line[held++] = static_cast<char>(c);
            nul_seen = nul_seen || c == '\0';
        }
        ++length;
    }
    if (!read_any) {
        return LineResult::end_of_input;
    }
    if (c == '\n' && held > 0 && held == length && line[held - 1] == '\r') {
        --held;
        --length;
    }
    if (length > name_field_bytes || count_characters(line, held) > name_capacity) {
        return LineResult::too_long;
    }
    std::memcpy(field, line, held);
    field[held] = '\0';
    return nul_seen ? LineResult::holds_nul : LineResult::answer;
}

} // namespace frontend
