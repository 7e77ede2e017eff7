// SPDX-License-Identifier: MIT
// One pair's value, bit for bit what the per-call export returns.  Without a
// list the measures run inline from the kernels; with one, through the same
// search the exports use.
#pragma once

#include <cstdint>

#include "../kernels.hpp"
#include "../measures.hpp"

namespace varnelo::bulk {

// cmp_featLv2; list is NULL or holds colours.
inline float rgbValue(const ColorFeature& a, const ColorFeature& b,
                      const AltColorList* list) {
    if (list != nullptr) return toSingle(featLv2(a, b, list));
    const RgbDistance batch(b);
    return toSingle(capped(batch.distance(batch.key(channelsOf(a)))));
}

// cmp_featLv3PointToLine.
inline float lineValue(const ColorFeature& a, const ColorFeature& b,
                       const AltColorList* list) {
    if (list != nullptr) return toSingle(featLv3PointToLine(a, b, list));
    const BlackLineDistance batch(b);
    return toSingle(capped(batch.distance(batch.key(channelsOf(a)))));
}

// Cmp_FeatLv3CMYK; ratio receives *inkRatio.
inline float scoreValue(const ColorFeature& a, const ColorFeature& b,
                        const AltColorList* list, std::int32_t compareType,
                        float& ratio) {
    if (list != nullptr) return toSingle(featLv3Cmyk(a, b, list, compareType, ratio));
    const float own = InkRatio(b).of(inks(a));
    ratio = toSingle(own);
    double distance = 0.0;
    bool scaled = true;
    switch (compareType) {
        case 0: {
            const RgbDistance batch(b);
            distance = capped(batch.distance(batch.key(channelsOf(a))));
            break;
        }
        case 1: {
            const BlackLineDistance batch(b);
            distance = capped(batch.distance(batch.key(channelsOf(a))));
            break;
        }
        case 4:
            distance = capped(InkLineDistance(b).distance(inks(a)));
            break;
        default:
            scaled = false;  // the score is the ratio
    }
    return toSingle(scaled ? scoreOf(own, distance) : own);
}

}  // namespace varnelo::bulk
