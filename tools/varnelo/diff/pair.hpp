// SPDX-License-Identifier: MIT
// One comparison of varnelo diff, from the two files to a result that says
// everything there is to print: the two headers, the statistics, the heat
// map's scale, the verdicts and the pictures that could not be written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
// Where the file of a Missing or Extra path is.
const char* sideNote(PairStatus s);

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

// The pixels the pairs compared at once may hold between them: a pair that
// would go over waits for others to finish, so that memory follows the
// largest pairs rather than the count of threads.  A pair larger than the
// whole budget runs alone.
class PixelBudget {
public:
    explicit PixelBudget(std::uint64_t pixels) : limit_(pixels) {}
    void acquire(std::uint64_t pixels);
    void release(std::uint64_t pixels);

private:
    const std::uint64_t limit_;
    std::uint64_t used_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

// Compares o.reference with o.test and writes the pictures `o` asks for;
// with `thumbnails` not empty, the report's pictures of the pair as well,
// named thumbnails + "reference.png", "test.png" and "heat.png".
// Its pixels are taken from `budget`, if given, while it is compared.
PairResult comparePair(const Options& o, const std::string& thumbnails = {},
                       PixelBudget* budget = nullptr);

}  // namespace varnelo::diff
