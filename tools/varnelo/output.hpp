// SPDX-License-Identifier: MIT
// What the tool writes: numbers that read back to the same float, JSON
// values, the two-column table, and standard output checked at every write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "colour_parse.hpp"

namespace varnelo {

std::string hex(Rgb c);     // #rrggbb
std::string triple(Rgb c);  // r,g,b

// %.9g: nine significant digits are enough for any float to read back to
// the same bits.  Doubles (means, limits) are written to the same nine.
std::string number(float f);
std::string number(double d);
// JSON has no infinities or NaN: those travel as the strings C's printf
// writes for them ("inf", "-inf", "nan").
std::string jsonNumber(float f);
std::string jsonNumber(double d);
// `decimals` digits after the point, for timings.
std::string fixed(double d, int decimals);
std::string jsonString(std::string_view s);

// Whether standard output is a regular file; anything else (a pipe, a
// terminal, a socket) gets each answer flushed as soon as it is written.
bool outputIsRegularFile();

// Writes to standard output; false once any write has failed (a full
// device, a pipe closed by its reader), the reason kept for writeFailure.
bool emit(std::string_view text);
// Flushes standard output; false once any write has failed.
bool flushOutput();
// What emit() writes goes to standard error from now on: for a command whose
// standard output carries something else (a picture).
void emitToStandardError();
// Reports that the output could not be written, on standard error as
// "varnelo COMMAND: cannot write the output: REASON" (no COMMAND when null),
// and gives kWriteFailed.
int writeFailure(const char* command);

// Swatches on a terminal, unless --no-color, NO_COLOR or TERM=dumb.
bool swatchesOn(bool noColorFlag);

// A two-column table: labels, then values; a colour row carries a swatch
// between the two when swatches are on.
class Table {
public:
    explicit Table(bool swatches) : swatches_(swatches) {}

    void row(std::string label, std::string value);
    void colour(std::string label, Rgb c);
    // false when the output could not be written.
    bool print() const;

private:
    struct Row {
        std::string label, value;
        bool hasSwatch;
        Rgb swatch;
    };
    std::vector<Row> rows_;
    bool swatches_;
    bool anySwatch_ = false;
};

}  // namespace varnelo
