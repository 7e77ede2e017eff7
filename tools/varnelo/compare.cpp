// SPDX-License-Identifier: MIT
#include "compare.hpp"

#include <cstdio>
#include <cstring>

#include "arguments.hpp"
#include "commands.hpp"
#include "measures.hpp"
#include "output.hpp"
#include "status.hpp"
#include "text.hpp"
#include "varnelo.h"

namespace varnelo {

namespace {

// Measures a colour B against a colour A with the library's comparison calls and prints the result
// as a table, a JSON object or a CSV row. A Comparison carries the data from step to step:
// readComparison() fills its colours, compare() fills the measures from them, and compareJson()
// and compareCsv() only format what is there. runCompare() takes a single pair through those steps
// itself or hands a batch file to runBatch(). A type of -1 selects all compare types; compare()
// and compareCsvHeader() filter compareTypes() alike, which keeps the scores under their column
// names.
const char kCompareHelp[] =
    "usage: varnelo compare A B [--alternative COLOR]... [--compare-type N]\n"
    "                           [--no-floor] [--json] [--no-color]\n"
    "       varnelo compare --batch FILE [--compare-type N] [--no-floor] [--json]\n"
    "\n"
    "Measures B against A, as the library does:\n"
    "  rgb distance   cmp_featLv2, 0 to 1\n"
    "  line distance  cmp_featLv3PointToLine: B's distance from the line from\n"
    "                 black through A, 0 to 1\n"
    "  ink ratio      the weakest ratio of B's ink to A's (Cmp_FeatLv3CMYK)\n"
    "  score N        Cmp_FeatLv3CMYK with compare type N: the ratio scaled by\n"
    "                 1 - d, d the rgb distance (0), the line distance (1) or\n"
    "                 the ink-line distance (4); type 2 scores the ratio alone.\n"
    "                 The ink-line distance itself is internal to the library,\n"
    "                 so it shows only through the type 4 score.\n"
    "Alternatives stand in for A in every measure and the best value wins; the\n"
    "ink ratio stays A's own.\n"
    "\n"
    "  A, B, COLOR   " VARNELO_COLOUR_FORMS " (each 0 to 255; see\n"
    "                docs/colours.md)\n"
    "  --alternative COLOR\n"
    "                an alternative for A; up to "
    VARNELO_EXPAND(VARNELO_MAX_ALTERNATIVES) " (--alt: deprecated)\n"
    "  --compare-type N\n"
    "                only the score of compare type N: @TYPES@ (the\n"
    "                library scores any other type as it scores 2; --type:\n"
    "                deprecated)\n"
    "  --no-floor    convert A and B with clamp 0 (alternatives are always\n"
    "                converted with the floor, as the library does)\n"
    "  --batch FILE  one comparison per line of FILE (- for standard input):\n"
    "                A B [ALT...], separated by blanks; blank lines and a\n"
    "                UTF-8 byte-order mark at the start are skipped.  Writes\n"
    "                one CSV line per comparison after a header line (--json:\n"
    "                one JSON object per line), flushed line by line unless\n"
    "                the output is a regular file.  A bad line is reported on\n"
    "                standard error as FILE:LINE and the run goes on; the exit\n"
    "                status is then 1.  A line longer than "
    VARNELO_EXPAND(VARNELO_TOOL_MAX_LINE) "\n"
    "                bytes is a bad line, never held whole in memory.\n"
    "                A file that cannot be read: status 2; output that cannot\n"
    "                be written stops the run at once: status 3.\n"
    "  --json        JSON instead of the table\n"
    "  --no-color    no colour swatches (also: NO_COLOR set, or not a terminal)\n";

// Matches the text against the decimal spelling of each known type instead of parsing a number, so
// "2" can match but "02", "+2" and "2 " cannot. On failure `type` keeps its old value.
bool parseType(std::string_view text, int& type) {
    for (int t : compareTypes())
        if (text == std::to_string(t)) {
            type = t;
            return true;
        }
    return false;
}

// Clears the record before the conversion, so a field the library might leave alone holds zero
// rather than stack contents. The casts to a byte lose nothing as long as the channels are 0 to
// 255, which parseColour() ensures.
ColorFeature record(Rgb c, bool floor) {
    ColorFeature f;
    std::memset(&f, 0, sizeof f);
    Rgb2Cmyk_Max(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                 static_cast<std::uint8_t>(c.b), &f, floor ? 1 : 0);
    return f;
}

}  // namespace

// Stops at the first bad colour and prefixes its message with the operand's name. `c` may then be
// half filled, with a new A beside an old B for instance, so it must not be measured after a false
// return. The measures and scores are left for compare() to set.
bool readComparison(std::string_view a, std::string_view b,
                    const std::vector<std::string_view>& alts, Comparison& c,
                    std::string& why) {
    if (!parseColour(a, c.a, why)) {
        why = cat("A: ", why);
        return false;
    }
    if (!parseColour(b, c.b, why)) {
        why = cat("B: ", why);
        return false;
    }
    // compare() copies the alternatives into a fixed list without checking the count again, so the
    // limit has to be enforced here.
    if (alts.size() > VARNELO_MAX_ALTERNATIVES) {
        why = cat("more than ", std::to_string(VARNELO_MAX_ALTERNATIVES),
                  " alternatives (", std::to_string(alts.size()), ")");
        return false;
    }
    // Dropping the previous alternatives lets one Comparison be filled again for another pair.
    c.alts.clear();
    for (std::size_t i = 0; i < alts.size(); ++i) {
        Rgb alt;
        if (!parseColour(alts[i], alt, why)) {
            // Counted from 1 for the reader: a fault in alts[0] is reported as "alternative 1".
            why = cat("alternative ", std::to_string(i + 1), ": ", why);
            return false;
        }
        c.alts.push_back(alt);
    }
    return true;
}

// Expects colours that readComparison() accepted. The floor applies to A and B only; the
// alternatives go to the library as packed colours, not as records.
void compare(Comparison& c, bool floor, int type) {
    const ColorFeature a = record(c.a, floor), b = record(c.b, floor);
    AltColorList list;
    // The zeroed count is also the write index of the loop below: with two alternatives it fills
    // slots 0 and 1 and ends with count 2.
    std::memset(&list, 0, sizeof list);
    for (const Rgb& alt : c.alts)
        list.colors[list.count++] = VARNELO_PACK(alt.r, alt.g, alt.b);
    c.rgbDistance = cmp_featLv2(&a, &b, &list);
    c.lineDistance = cmp_featLv3PointToLine(&a, &b, &list);
    c.scores.clear();
    for (int t : compareTypes()) {
        if (type != -1 && t != type) continue;
        // Each pass hands over the same inkRatio, so the value left is that of the last type run.
        // With a type that compareTypes() lacks, no pass runs: scores stays empty and inkRatio
        // keeps its earlier value.
        const float score = Cmp_FeatLv3CMYK(&a, &b, &list, t, &c.inkRatio);
        c.scores.push_back({t, score});
    }
}

std::string compareJson(const Comparison& c, long line) {
    std::string s = "{";
    if (line > 0) s += cat("\"line\": ", std::to_string(line), ", ");
    s += cat("\"a\": ", jsonString(hex(c.a)), ", \"b\": ", jsonString(hex(c.b)),
             ", \"alternatives\": [");
    // The separator goes before each element but the first, so no alternatives give an empty array
    // and there is never a trailing comma.
    for (std::size_t i = 0; i < c.alts.size(); ++i)
        s += cat(i ? ", " : "", jsonString(hex(c.alts[i])));
    s += cat("], \"rgb_distance\": ", jsonNumber(c.rgbDistance),
             ", \"line_distance\": ", jsonNumber(c.lineDistance),
             ", \"ink_ratio\": ", jsonNumber(c.inkRatio), ", \"scores\": [");
    for (std::size_t i = 0; i < c.scores.size(); ++i)
        s += cat(i ? ", " : "", "{\"type\": ", std::to_string(c.scores[i].type),
                 ", \"score\": ", jsonNumber(c.scores[i].score), "}");
    return s + "]}\n";
}

// Must be given the same type as the compare() call behind the rows: type 2 yields the single
// score column score_2, while -1 yields one for each type in the order of compareTypes().
std::string compareCsvHeader(int type) {
    std::string s = "line,a,b,alternatives,rgb_distance,line_distance,ink_ratio";
    for (int t : compareTypes())
        if (type == -1 || t == type) s += cat(",score_", std::to_string(t));
    return s + "\n";
}

// The alternatives share one field, separated by spaces, so their number does not shift the later
// columns; with none the field is empty.
std::string compareCsv(const Comparison& c, long line) {
    std::string s = cat(std::to_string(line), ",", hex(c.a), ",", hex(c.b), ",");
    for (std::size_t k = 0; k < c.alts.size(); ++k)
        s += cat(k ? " " : "", hex(c.alts[k]));
    // This order has to match rgb_distance, line_distance, ink_ratio in compareCsvHeader(), as a
    // row carries no names.
    for (float f : {c.rgbDistance, c.lineDistance, c.inkRatio})
        s.append(",").append(number(f));
    for (const Comparison::Score& score : c.scores)
        s.append(",").append(number(score.score));
    return s + "\n";
}

int runCompare(int argc, char** argv) {
    Arguments args;
    std::string why;
    const std::vector<OptionRule> rules = {{"--alternative", true, true, "--alt"},
                                           {"--compare-type", true, false, "--type"},
                                           {"--no-floor", false},
                                           {"--batch", true}};
    if (!splitArguments(argc, argv, rules, args, why))
        return usageError("compare", why, true);
    warnOldNames("compare", rules, args);
    // Answered before the operands are checked, so --help works without A and B.
    if (args.common.help) {
        std::string help = kCompareHelp;
        // 7 is the length of @TYPES@. The marker has to stay in the help text: without it find()
        // gives npos and replace() throws std::out_of_range.
        help.replace(help.find("@TYPES@"), 7, compareTypeNames());
        emit(help);
        return kDone;
    }
    // A flag apart from the path, so that an empty --batch value is still seen as batch mode and
    // gets its own message below instead of a complaint about A and B.
    bool floor = true, batch = false;
    int type = -1;
    std::string batchPath;
    std::vector<std::string_view> alts;
    for (const Option& o : args.options) {
        const std::string_view name = o.name;
        if (name == "--no-floor") floor = false;
        if (name == "--alternative") alts.push_back(o.value);
        if (name == "--batch") {
            batch = true;
            batchPath = o.value;
        }
        if (name == "--compare-type") {
            if (!parseType(o.value, type))
                return usageError("compare", cat("unknown compare type ", quoted(o.value),
                                                 " (expected ", compareTypeNames(), ")"));
        }
    }
    // A batch takes its colours from the file's lines, so colours on the command line are refused
    // rather than silently ignored.
    if (batch) {
        if (!alts.empty())
            return usageError("compare",
                              "--alternative cannot be used with --batch; give the "
                              "alternatives on each line");
        if (!args.positional.empty())
            return usageError(
                "compare",
                cat("unexpected argument ", quoted(args.positional[0]), " with --batch"));
        if (batchPath.empty()) return usageError("compare", "--batch needs a file name");
        return runBatch(batchPath, floor, type, args.common.json);
    }
    if (!checkPositional(args.positional, {"A", "B"}, why))
        return usageError("compare", why, true);
    Comparison c;
    if (!readComparison(args.positional[0], args.positional[1], alts, c, why))
        return usageError("compare", why);

    compare(c, floor, type);
    if (args.common.json) {
        emit(compareJson(c, 0));
        return kDone;
    }
    Table t(swatchesOn(args.common.noColor));
    t.colour("A", c.a);
    t.colour("B", c.b);
    for (std::size_t i = 0; i < c.alts.size(); ++i)
        t.colour(cat("alternative ", std::to_string(i + 1)), c.alts[i]);
    t.row("rgb distance", number(c.rgbDistance));
    t.row("line distance", number(c.lineDistance));
    t.row("ink ratio", number(c.inkRatio));
    for (const Comparison::Score& s : c.scores)
        t.row(cat("score", std::to_string(s.type)), number(s.score));
    t.print();
    return kDone;
}

}  // namespace varnelo
