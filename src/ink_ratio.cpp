// SPDX-License-Identifier: MIT
// The combined comparison: the weakest ink ratio of B against A, scaled down
// by one of the distance measures.  Each compare type is one InkScore,
// chosen once per call.
#include <cstring>

#include "search.hpp"

namespace varnelo {
namespace {

// The distance of a colour from B as the colour bytes give it, capped at
// 1.0 as the measure without a list is.
template <class Batch>
struct ColourDistance {
    explicit ColourDistance(const ColorFeature& b) : batch(b) {}
    double ofAlternative(Channels colour, const Inks&) const { return of(colour); }
    double ofRecord(const ColorFeature& a) const {
        return capped(batch.distanceOf(channelsOf(a)));
    }
    double of(Channels colour) const { return capped(batch.distance(batch.key(colour))); }
    Batch batch;
};

// The distance from B of the line through no ink and a colour's ink.
struct InkDistance {
    explicit InkDistance(const ColorFeature& b) : batch(b) {}
    // The ratio floors the fractions at kRatioFloor, above the conversion's
    // floor, which therefore matters to this distance only.
    double ofAlternative(Channels, const Inks& u) const {
        return capped(batch.distance(atLeastNumber(u, kConvFloor)));
    }
    double ofRecord(const ColorFeature& a) const {
        return capped(batch.distance(inks(a)));
    }
    InkLineDistance batch;
};

// The compare types that score the ratio alone: (1 - 0) * ratio is the
// ratio, to the bit.
struct NoDistance {
    explicit NoDistance(const ColorFeature&) {}
    static double ofAlternative(Channels, const Inks&) { return 0.0; }
    static double ofRecord(const ColorFeature&) { return 0.0; }
};

// The score of a colour against B for one kind of distance, in the forms
// maxSearch takes (search.hpp).
template <class Distance>
class InkScore {
public:
    explicit InkScore(const ColorFeature& b) : ratio_(b), distance_(b) {}

    double of(Channels colour) const {
        const Inks u = convertedInks(colour);
        return scaled(ratio_.of(u), distance_.ofAlternative(colour, u));
    }

    // of(colour) where nothing is vectorised across colours.
    double ofOne(Channels colour) const {
        const Inks u = convertedInks(colour);
        return scaled(ratio_.ofOne(u), distance_.ofAlternative(colour, u));
    }

    double of(const ColorFeature& a, float& inkRatio) const {
        const float ratio = ratio_.ofOne(inks(a));
        inkRatio = toSingle(ratio);
        return scaled(ratio, distance_.ofRecord(a));
    }

    // The ratio is stored before the distance reads A and B, which inkRatio
    // may lie inside.  Stored as bytes: a float store may be assumed apart
    // from the records' colour bytes and moved past their reads.
    static double ofPair(const ColorFeature& a, const ColorFeature& b, float& inkRatio) {
        const float ratio = InkRatio(b).ofOne(inks(a));
        const float stored = toSingle(ratio);
        std::memcpy(&inkRatio, &stored, sizeof stored);
        return scaled(ratio, Distance(b).ofRecord(a));
    }

private:
    static double scaled(float ratio, double distance) {
        return scoreOf(ratio, distance);
    }

    InkRatio ratio_;
    Distance distance_;
};

// The compare type chooses the score, once.
VARNELO_INLINE double scoreByType(const ColorFeature& a, const ColorFeature& b,
                                  const AltColorList* list, std::int32_t compareType,
                                  float& inkRatio) {
    switch (compareType) {
        case 0:
            return maxSearch<InkScore<ColourDistance<RgbDistance>>>(a, b, list, inkRatio);
        case 1:
            return maxSearch<InkScore<ColourDistance<BlackLineDistance>>>(a, b, list,
                                                                          inkRatio);
        case 4:
            return maxSearch<InkScore<InkDistance>>(a, b, list, inkRatio);
        default:
            return maxSearch<InkScore<NoDistance>>(a, b, list, inkRatio);
    }
}

}  // namespace

double featLv3Cmyk(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                   std::int32_t compareType, float& inkRatio) {
    return scoreByType(a, b, list, compareType, inkRatio);
}

}  // namespace varnelo

extern "C" VARNELO_API float VARNELO_CALL Cmp_FeatLv3CMYK(const ColorFeature* a,
                                                          const ColorFeature* b,
                                                          const AltColorList* list,
                                                          int32_t compareType,
                                                          float* inkRatio) {
    return varnelo::toSingle(varnelo::scoreByType(*a, *b, list, compareType, *inkRatio));
}
