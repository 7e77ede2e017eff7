// SPDX-License-Identifier: MIT
// `varnelo gray`: a gray level against a reference density.
#include <cmath>
#include <string>

#include "arguments.hpp"
#include "commands.hpp"
#include "output.hpp"
#include "status.hpp"
#include "text.hpp"
#include "varnelo.h"

namespace varnelo {

namespace {

const char kGrayHelp[] =
    "usage: varnelo gray LEVEL REFERENCE [--json] [--no-color]\n"
    "\n"
    "Relates a gray level to a reference density with Cmp_FeatLv3Gray: the\n"
    "level's density (1 - LEVEL/255) divided by REFERENCE, and the shortfall\n"
    "(1 - quotient) * 255: 0 when the density equals the reference, positive\n"
    "when the gray is lighter, negative when darker.  A zero reference gives\n"
    "infinite or NaN results, as the library does.\n"
    "\n"
    "  LEVEL       0 (black) to 255 (white), a decimal number\n"
    "  REFERENCE   the reference density, a decimal number\n"
    "  --json      one JSON object instead of the table\n"
    "  --no-color  no swatch (also: NO_COLOR set, or not a terminal)\n";

}  // namespace

int runGray(int argc, char** argv) {
    Arguments args;
    std::string why;
    if (!splitArguments(argc, argv, {}, args, why)) return usageError("gray", why, true);
    if (args.common.help) {
        emit(kGrayHelp);
        return kDone;
    }
    if (!checkPositional(args.positional, {"LEVEL", "REFERENCE"}, why))
        return usageError("gray", why, true);
    const std::string& levelText = args.positional[0];
    const std::string& referenceText = args.positional[1];
    float level, reference;
    if (!parseNumber(levelText, level))
        return usageError("gray", cat("LEVEL: bad number ", quoted(levelText)));
    if (!(level >= 0.0f && level <= 255.0f))
        return usageError("gray", cat("LEVEL: ", quoted(levelText), " outside 0 to 255"));
    if (!parseNumber(referenceText, reference))
        return usageError("gray", cat("REFERENCE: bad number ", quoted(referenceText)));

    float quotient = level;
    const float shortfall = Cmp_FeatLv3Gray(&quotient, &reference);
    if (args.common.json) {
        emit(cat("{\"level\": ", jsonNumber(level), ", \"reference\": ",
                 jsonNumber(reference), ", \"quotient\": ", jsonNumber(quotient),
                 ", \"shortfall\": ", jsonNumber(shortfall), "}\n"));
        return kDone;
    }
    const auto byte = static_cast<unsigned>(std::lround(level));
    Table t(swatchesOn(args.common.noColor));
    t.colour("gray", {byte, byte, byte});
    t.row("level", number(level));
    t.row("reference", number(reference));
    t.row("quotient", number(quotient));
    t.row("shortfall", number(shortfall));
    t.print();
    return kDone;
}

}  // namespace varnelo
