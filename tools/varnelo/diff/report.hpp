// SPDX-License-Identifier: MIT
// The report of varnelo diff: an aligned table, or one JSON object.
#pragma once

#include <string>
#include <vector>

#include "image/heatmap.hpp"
#include "image/image.hpp"
#include "options.hpp"
#include "stats.hpp"

namespace varnelo::diff {

// A condition checked against the statistics.
struct Verdict {
    const Condition* condition;
    double value;
    bool defined, passed;
};

std::vector<Verdict> judge(const Options& o, const Stats& stats);

// "p99 = 0.25, fails above 0.1"
std::string verdictText(const Verdict& v);

// The JSON object of one comparison, on one line without its newline.
std::string jsonReport(const Options& o, const image::Header& reference,
                       const image::Header& test, const Stats& stats,
                       const image::HeatScale& scale,
                       const std::vector<Verdict>& verdicts, bool passed);

// Prints the report of a comparison whose conditions are judged.
void report(const Options& o, const image::Header& reference, const image::Header& test,
            const Stats& stats, const image::HeatScale& scale,
            const std::vector<Verdict>& verdicts, bool passed);

}  // namespace varnelo::diff
