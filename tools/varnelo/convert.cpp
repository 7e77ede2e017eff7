// SPDX-License-Identifier: MIT
// `varnelo convert`: the record Rgb2Cmyk_Max fills from one colour.
#include <cstring>
#include <string>

#include "arguments.hpp"
#include "colour_parse.hpp"
#include "commands.hpp"
#include "output.hpp"
#include "status.hpp"
#include "text.hpp"
#include "varnelo.h"

namespace varnelo {

namespace {

// Turns one colour into the library's ink record and prints each value of it, as a table or as one
// JSON object. runConvert() does it all in a straight run: split the arguments, answer --help,
// read the colour, fill the record, print. A usage error returns before anything is converted.
const char kConvertHelp[] =
    "usage: varnelo convert COLOR [--no-floor] [--json] [--no-color]\n"
    "\n"
    "Fills a record from COLOR with Rgb2Cmyk_Max and prints it: the ink\n"
    "fractions c, m, y, k (black from the largest channel), the colour bytes\n"
    "and the largest channel.\n"
    "\n"
    "  COLOR        " VARNELO_COLOUR_FORMS
    " (each 0 to 255)\n"
    "  --no-floor   leave fractions below 0.004 as they are (clamp 0)\n"
    "  --json       one JSON object instead of the table\n"
    "  --no-color   no colour swatch (also: NO_COLOR set, or not a terminal)\n";

}  // namespace

// The help is answered before the operand is checked, so --help needs no COLOR. After that exactly
// one colour has to parse before the library is called.
int runConvert(int argc, char** argv) {
    Arguments args;
    std::string why;
    if (!splitArguments(argc, argv, {{"--no-floor", false}}, args, why))
        return usageError("convert", why, true);
    if (args.common.help) {
        emit(kConvertHelp);
        return kDone;
    }
    bool floor = true;
    for (const Option& o : args.options)
        if (o.name == "--no-floor") floor = false;
    if (!checkPositional(args.positional, {"COLOR"}, why))
        return usageError("convert", why, true);
    Rgb c;
    if (!parseColour(args.positional[0], c, why))
        return usageError("convert", "COLOR: " + why);

    ColorFeature f;
    // Zeroed first, so a field the conversion might not write prints as 0 rather than as an
    // indeterminate value.
    std::memset(&f, 0, sizeof f);
    // parseColour() admits only 0 to 255, so the casts to a byte keep the value.
    Rgb2Cmyk_Max(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                 static_cast<std::uint8_t>(c.b), &f, floor ? 1 : 0);
    if (args.common.json) {
        // std::to_string writes the colour bytes as numbers: a red of 65 comes out as 65, not as
        // the letter A. The floor is a boolean here, where the table shows its threshold.
        emit(cat("{\"color\": ", jsonString(hex(c)),
                 ", \"floor\": ", floor ? "true" : "false", ", \"c\": ", jsonNumber(f.c),
                 ", \"m\": ", jsonNumber(f.m), ", \"y\": ", jsonNumber(f.y),
                 ", \"k\": ", jsonNumber(f.k), ", \"red\": ", std::to_string(f.red),
                 ", \"green\": ", std::to_string(f.green),
                 ", \"blue\": ", std::to_string(f.blue),
                 ", \"max_channel\": ", std::to_string(f.maxChannel), "}\n"));
        return kDone;
    }
    Table t(swatchesOn(args.common.noColor));
    t.colour("colour", c);
    // Shows the setting used, not a value read from the record: 0.004 by default, none after
    // --no-floor.
    t.row("floor", floor ? "0.004" : "none");
    t.row("c", number(f.c));
    t.row("m", number(f.m));
    t.row("y", number(f.y));
    t.row("k", number(f.k));
    t.row("red", std::to_string(f.red));
    t.row("green", std::to_string(f.green));
    t.row("blue", std::to_string(f.blue));
    t.row("max channel", std::to_string(f.maxChannel));
    t.print();
    return kDone;
}

}  // namespace varnelo
