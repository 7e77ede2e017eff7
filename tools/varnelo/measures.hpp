// SPDX-License-Identifier: MIT
// The library's measures as the tool names them, compiled in from
// data/measures.tsv: diff's --measure, compare's --compare-type and their
// help texts all read this one list.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace varnelo {

struct MeasureInfo {
    const char* name;         // rgb, line, score0, ...
    int measure;              // VARNELO_MEASURE_*
    int compareType;          // VARNELO_COMPARE_*, for scores; 0 where not read
    bool largerIsBetter;      // a score; a distance is smaller for better
    bool needsColourBytes;    // reads red, green and blue, which CMYK inks lack
    const char* description;  // one line for help texts
};

// Every measure, in the table's order.
std::span<const MeasureInfo> measures();

// The measure called `name`, or nullptr.
const MeasureInfo* findMeasure(std::string_view name);

// Whether the comparison of `measure` with `compareType` reads colour bytes:
// what records made from CMYK inks alone cannot give.
bool needsColourBytes(int measure, int compareType);

// The compare types of the score measures, in the table's order: 0, 1, 2, 4.
std::span<const int> compareTypes();

// The library function a measure calls, as reports name it:
// "cmp_featLv2", "Cmp_FeatLv3CMYK type 4".
std::string libraryFunction(const MeasureInfo& m);

// The names joined for messages and help: "rgb, line, ... or score4";
// with `inksOnly`, those that CMYK inks alone can take.
std::string measureNames(bool inksOnly = false);
// The compare types joined the same way: "0, 1, 2 or 4".
std::string compareTypeNames();

}  // namespace varnelo
