// SPDX-License-Identifier: MIT
// One comparison of varnelo diff, from the two files to a result that says
// everything there is to print: the two headers, the statistics, the heat
// map's scale, the verdicts and the pictures that could not be written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/heatmap.hpp"
#include "image/image.hpp"
#include "options.hpp"
#include "report.hpp"
#include "stats.hpp"

namespace varnelo::diff {

// What became of one path of a folder comparison, or of the one pair.
enum class PairStatus { Passed, Failed, Unusable, Missing, Extra };
const char* statusName(PairStatus s);  // "passed", "failed", ...

struct PairResult {
    std::string error;  // not empty: the pair could not be compared, and why
    image::Header reference, test;
    std::unique_ptr<Stats> stats;
    image::HeatScale scale;
    std::vector<Verdict> verdicts;
    bool passed = false;
    std::vector<std::string> writeErrors;
    PairStatus outcome() const;
    // The exit status this pair alone would give.
    int status() const;
};

// Compares o.reference with o.test and writes the pictures `o` asks for;
// with `thumbnails` not empty, the report's pictures of the pair as well,
// named thumbnails + "reference.png", "test.png" and "heat.png".
PairResult comparePair(const Options& o, const std::string& thumbnails = {});

}  // namespace varnelo::diff
