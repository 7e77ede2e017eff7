// SPDX-License-Identifier: MIT
// What a nearest-colour search asks, shared by the brute-force search and
// the indexed one, and the value of one query against one palette colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "best.hpp"
#include "pair.hpp"
#include "rows.hpp"
#include "varnelo_bulk.h"

namespace varnelo::bulk {

struct Search {
    int measure;
    std::int32_t compareType;
    const AltColorList* list;
    bool clamp;
    std::size_t queryCount, paletteCount, k;
    Ranking rank;
    std::size_t* indices;
    float* values;
};

// Records as the measure reads them.
inline ColorFeature load(const RgbRows& in, std::size_t i, const Search& s) {
    return s.measure == VARNELO_MEASURE_SCORE ? in.recordAt(i, s.clamp) : in.colourAt(i);
}
inline ColorFeature load(const RecordRows& in, std::size_t i, const Search& s) {
    return s.measure == VARNELO_MEASURE_SCORE || s.list != nullptr ? in.recordAt(i)
                                                                   : in.colourAt(i);
}

inline float pairValue(const Search& s, const ColorFeature& q, const ColorFeature& p) {
    switch (s.measure) {
        case VARNELO_MEASURE_RGB:
            return rgbValue(q, p, s.list);
        case VARNELO_MEASURE_LINE:
            return lineValue(q, p, s.list);
        default: {
            float ratio;
            return scoreValue(q, p, s.list, s.compareType, ratio);
        }
    }
}

}  // namespace varnelo::bulk
