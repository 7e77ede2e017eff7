// SPDX-License-Identifier: MIT
// The three distance measures: between colour bytes, from the line through
// black in colour space, and from the line through no ink in ink space.  The
// formulas are the batches of kernels.hpp.
#include "search.hpp"

namespace varnelo {

#if VARNELO_WIDE
namespace {
VARNELO_NOINLINE VARNELO_WIDE_TARGET double lineThroughBlackWide(const ColorFeature& a,
                                                                 const ColorFeature& b) {
    return cappedBlackLineDistanceWide(a, b);
}
}  // namespace
#endif

double featLv2(const ColorFeature& a, const ColorFeature& b, const AltColorList* list) {
    return minSearch<RgbDistance>(a, b, list);
}

double featLv3PointToLine(const ColorFeature& a, const ColorFeature& b,
                          const AltColorList* list) {
#if VARNELO_WIDE
    if (alternativeCount(list) == 0 && wideLanes()) return lineThroughBlackWide(a, b);
#endif
    return minSearch<BlackLineDistance>(a, b, list);
}

// Never given a list: the search only caps the distance.
double featLv3CmykLine(const ColorFeature& a, const ColorFeature& b) {
    return capped(InkLineDistance(b).distance(inks(a)));
}

}  // namespace varnelo

// The searches never give NaN: no canonical NaN to substitute.
extern "C" VARNELO_API float VARNELO_CALL cmp_featLv2(const ColorFeature* a,
                                                      const ColorFeature* b,
                                                      const AltColorList* list) {
    return static_cast<float>(varnelo::featLv2(*a, *b, list));
}

extern "C" VARNELO_API float VARNELO_CALL cmp_featLv3PointToLine(
    const ColorFeature* a, const ColorFeature* b, const AltColorList* list) {
    return static_cast<float>(varnelo::featLv3PointToLine(*a, *b, list));
}
