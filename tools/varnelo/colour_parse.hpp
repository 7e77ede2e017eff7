// SPDX-License-Identifier: MIT
// Colours and numbers as the tool reads them from its arguments and its
// batch files.
#pragma once

#include <string>
#include <string_view>

// The colour forms every command takes, for help texts and messages.
#define VARNELO_COLOUR_FORMS "#RRGGBB, #RGB, RRGGBB or R,G,B"

namespace varnelo {

struct Rgb {
    unsigned r = 0, g = 0, b = 0;
};

// The blanks between the fields of a batch line; a CR of a CRLF file is
// one too.
bool isBlank(char ch);

// Reads a colour as docs/colours.md writes the grammar: #RRGGBB, #RGB (each
// digit doubled, as CSS reads it), RRGGBB or R,G,B (decimal, 0 to 255 each);
// spaces and tabs may stand around the colour and around each comma.  On
// failure `why` says what is wrong, quoting the text.
bool parseColour(std::string_view text, Rgb& out, std::string& why);

// Reads a finite decimal number, the whole of the text.
bool parseNumber(std::string_view text, float& out);

}  // namespace varnelo
