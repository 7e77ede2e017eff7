// SPDX-License-Identifier: MIT
#include "measures.hpp"

#include <array>
#include <vector>

#include "text.hpp"
#include "varnelo_bulk.h"

namespace varnelo {

namespace {

// Holds the measures as one table fixed at compile time and answers questions about it. The
// lookups walk the table from the top and stop at the first row that fits, so row order decides
// both the order of listings and which row wins. The compare types are drawn from the same rows
// during compilation, so a new score row shows up there and in the help texts by itself.
constexpr MeasureInfo kMeasures[] = {
#include "measures_table.inc"
};

constexpr std::size_t countScores() {
    std::size_t n = 0;
    for (const MeasureInfo& m : kMeasures) n += m.measure == VARNELO_MEASURE_SCORE;
    return n;
}

// countScores() sizes the array with the same test that fills it, so `n` ends exactly at its size.
constexpr std::array<int, countScores()> kCompareTypes = [] {
    std::array<int, countScores()> types{};
    std::size_t n = 0;
    for (const MeasureInfo& m : kMeasures)
        if (m.measure == VARNELO_MEASURE_SCORE) types[n++] = m.compareType;
    return types;
}();

}  // namespace

std::span<const MeasureInfo> measures() { return kMeasures; }

const MeasureInfo* findMeasure(std::string_view name) {
    for (const MeasureInfo& m : kMeasures)
        if (name == m.name) return &m;
    return nullptr;
}

bool needsColourBytes(int measure, int compareType) {
    // The compare type matters only for scores; for another measure the first row with that number
    // decides.
    for (const MeasureInfo& m : kMeasures)
        if (m.measure == measure &&
            (measure != VARNELO_MEASURE_SCORE || m.compareType == compareType))
            return m.needsColourBytes;
    // A compare type outside the table scores the ratio alone.
    return false;
}

std::span<const int> compareTypes() { return kCompareTypes; }

std::string libraryFunction(const MeasureInfo& m) {
    if (m.measure == VARNELO_MEASURE_RGB) return "cmp_featLv2";
    if (m.measure == VARNELO_MEASURE_LINE) return "cmp_featLv3PointToLine";
    return cat("Cmp_FeatLv3CMYK type ", std::to_string(m.compareType));
}

namespace {

// "a, b or c".
std::string alternativesText(const std::vector<std::string>& words) {
    std::string s;
    // The test for i == 0 comes first so that a single word gets no " or " before it. Three words
    // get "", ", " and " or " in turn.
    for (std::size_t i = 0; i < words.size(); ++i)
        s += cat(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ", words[i]);
    return s;
}

}  // namespace

std::string measureNames(bool inksOnly) {
    std::vector<std::string> names;
    for (const MeasureInfo& m : kMeasures)
        if (!inksOnly || !m.needsColourBytes) names.emplace_back(m.name);
    return alternativesText(names);
}

std::string compareTypeNames() {
    std::vector<std::string> types;
    for (int t : kCompareTypes) types.push_back(std::to_string(t));
    return alternativesText(types);
}

}  // namespace varnelo
