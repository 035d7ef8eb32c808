#include "frontend/console.h"

#include <cstring>

#include "platform/platform.h"

namespace frontend {

void say(const Console& console, const char* text)
{
    static_cast<void>(std::fputs(text, console.output));
    static_cast<void>(std::fflush(console.output));
}

namespace {

void skip_rest_of_line(const Console& console)
{
    int c = 0;
    while ((c = std::getc(console.input)) != EOF && c != '\n') {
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
    // One character more than the field, to tell "15 characters and a CR
    // before the line feed" from 16 characters.
    char line[name_capacity + 2];
    std::size_t length = 0;  // characters of the line seen so far
    std::size_t held = 0;    // characters kept in `line`
    bool nul_seen = false;
    bool read_any = false;
    const int end_of_input = platform::line_end_of_input_byte(console.input);
    int c = 0;
    while ((c = std::getc(console.input)) != EOF) {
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
    if (length > name_capacity) {
        return LineResult::too_long;
    }
    std::memcpy(field, line, held);
    field[held] = '\0';
    return nul_seen ? LineResult::holds_nul : LineResult::answer;
}

} // namespace frontend
