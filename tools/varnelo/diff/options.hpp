// SPDX-License-Identifier: MIT
// The command line of varnelo diff.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnelo::diff {

struct Measure {
    const char* name;      // as on the command line
    int kind;              // VARNELO_MEASURE_*
    int compareType;       // for scores
    bool distance;         // larger is worse; a score: smaller is worse
    const char* function;  // the library function it is
};

struct Condition {
    std::string stat;
    bool above;  // --fail-above: fails when the statistic is above the limit
    double limit;
};

struct Options {
    std::string reference, test;
    const Measure* measure = nullptr;
    std::vector<std::uint32_t> alternatives;  // packed colours
    std::vector<std::string> alternativeText;
    std::optional<double> threshold;
    std::vector<Condition> conditions;
    std::string heatmap, sideBySide;
    std::optional<std::pair<double, double>> heatScale;  // dark end, bright end
    bool json = false, help = false;
    unsigned threads = 0;
    std::uint64_t maxPixels = 100000000;
};

extern const char kDiffHelp[];

// The measure called `name` (rgb, line, score0 ...), or null.
const Measure* findMeasure(std::string_view name);
// The names for messages: "rgb, line, score0, score1, score2 or score4".
extern const char kMeasureNames[];
// Whether the measure reads colour bytes, which CMYK inks do not give: all
// but the scores of the ratio alone (2) and of the ink line (4).
bool readsColourBytes(const Measure& m);

// False with `why` set when the command line cannot be used.
bool parseOptions(int argc, char** argv, Options& options, std::string& why);

}  // namespace varnelo::diff
