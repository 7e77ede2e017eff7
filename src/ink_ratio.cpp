// The combined comparison: the weakest ink ratio of B against A, scaled down
// by one of the distance measures.
#include <algorithm>
#include <cmath>

#include "constants.hpp"
#include "search.hpp"

namespace varnelo {
namespace {

double floored(float fraction) { return std::max(fraction, kRatioFloor); }

// The weakest of B's inks relative to A's; three ratios are rounded to
// single precision before the comparison, black's is not.
float weakestInkRatio(const ColorFeature& a, const ColorFeature& b) {
    const double rc = static_cast<float>(floored(b.c) / floored(a.c));
    const double rm = static_cast<float>(floored(b.m) / floored(a.m));
    const double ry = static_cast<float>(floored(b.y) / floored(a.y));
    const double rk = floored(b.k) / floored(a.k);
    double ratio = rc;
    if (rm < ratio) ratio = rm;
    if (ry < ratio) ratio = ry;
    if (rk < ratio) ratio = rk;
    return static_cast<float>(ratio);
}

// Score of one pair, no alternatives.
double inkScore(const ColorFeature& a, const ColorFeature& b, std::int32_t compareType,
                float& inkRatio) {
    const float ratio = weakestInkRatio(a, b);
    inkRatio = toSingle(ratio);
    double distance;
    switch (compareType) {
        case 0:
            distance = featLv2(a, b, nullptr);
            break;
        case 1:
            distance = featLv3PointToLine(a, b, nullptr);
            break;
        case 4:
            distance = featLv3CmykLine(a, b);
            break;
        default:
            return ratio;
    }
    return (1.0 - distance) * ratio;
}

}  // namespace

double featLv3Cmyk(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                   std::int32_t compareType, float& inkRatio) {
    return maxSearch(a, b, list, [&](const ColorFeature& x, const ColorFeature& y) {
        return inkScore(x, y, compareType, inkRatio);
    });
}

}  // namespace varnelo

extern "C" VARNELO_API float VARNELO_CALL Cmp_FeatLv3CMYK(const ColorFeature* a,
                                                          const ColorFeature* b,
                                                          const AltColorList* list,
                                                          int32_t compareType,
                                                          float* inkRatio) {
    return varnelo::toSingle(varnelo::featLv3Cmyk(*a, *b, list, compareType, *inkRatio));
}
