// SPDX-License-Identifier: MIT
// The command line of varnelo diff.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measures.hpp"

namespace varnelo::diff {

struct Condition {
    std::string stat;
    bool above;  // --fail-above: fails when the statistic is above the limit
    double limit;
};

// A rectangle of pixels from the top left (--ignore).
struct Region {
    std::uint32_t x, y, width, height;
};

struct Options {
    std::string reference, test;
    const MeasureInfo* measure = nullptr;
    std::vector<std::uint32_t> alternatives;  // packed colours
    std::vector<std::string> alternativeText;
    std::optional<double> threshold;
    std::vector<Condition> conditions;
    std::string overlay;  // --overlay
    std::string heatmap, sideBySide;
    std::string report;                                  // --report DIR
    std::optional<std::pair<double, double>> heatScale;  // dark end, bright end
    std::vector<Region> ignore;                          // left out of the comparison
    std::string mask;           // an image whose black pixels are left out
    bool antialiasing = false;  // anti-aliased pixels left out
    bool json = false, help = false;
    unsigned threads = 0;
    std::uint64_t maxPixels = 100000000;
};

extern const char kDiffHelp[];

// False with `why` set when the command line cannot be used.
bool parseOptions(int argc, char** argv, Options& options, std::string& why);

}  // namespace varnelo::diff
