// The console dialogue's input and output: texts, the one key, answer lines.
#pragma once

#include <cstdio>

#include "frontend/conversion_run.h"

namespace frontend {

struct Console {
    std::FILE* input;
    std::FILE* output;
};

// Prints a text and flushes it, so it shows at once and survives an abnormal stop.
void say(const Console& console, const char* text);

enum class KeyResult { key, end_of_input };

// Takes one key press (one byte off a terminal) without echo and without Enter.
KeyResult read_key(const Console& console, char& key);

enum class LineResult {
    answer,         // the field holds the line
    end_of_input,   // input ended before any character; the field is unchanged
    too_long,       // more than 15 characters; the rest of the line was dropped
    holds_nul,      // the line holds a NUL character, so as a string it is cut short
};

// Reads one line into the field. The line feed is not stored, nor a carriage
// return right before it. A last line without line feed is an answer. Lines
// longer than the field are read to their end but never held. On Windows the
// line is UTF-8, as typed at a console or as the bytes of piped input.
// On a Windows console a line that starts with Ctrl-Z is the end of input.
LineResult read_line(const Console& console, NameField& field);

} // namespace frontend
