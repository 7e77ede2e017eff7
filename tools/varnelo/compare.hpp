// SPDX-License-Identifier: MIT
// `varnelo compare`: B measured against A, with alternatives for A, one
// comparison from the command line or one per line of a batch file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "colour_parse.hpp"
#include "line_reader.hpp"  // VARNELO_TOOL_MAX_LINE, for the help

namespace varnelo {

struct Comparison {
    Rgb a, b;
    std::vector<Rgb> alts;
    float rgbDistance = 0, lineDistance = 0, inkRatio = 0;
    struct Score {
        int type;
        float score;
    };
    std::vector<Score> scores;
};

// Reads A, B and at most VARNELO_MAX_ALTERNATIVES alternatives into `c`;
// `why` names the one that is wrong.
bool readComparison(std::string_view a, std::string_view b,
                    const std::vector<std::string_view>& alts, Comparison& c,
                    std::string& why);

// Runs every measure; `type` -1 means every compare type.
void compare(Comparison& c, bool floor, int type);

// One JSON object; `line` > 0 adds the batch line it answers.
std::string compareJson(const Comparison& c, long line);
// The batch's CSV header and one row, each with its newline.
std::string compareCsvHeader(int type);
std::string compareCsv(const Comparison& c, long line);

// Answers every line of the file at `path` ("-": standard input).
int runBatch(const std::string& path, bool floor, int type, bool json);

}  // namespace varnelo
