// The combined comparison: the weakest ink ratio of B against A, scaled down
// by one of the distance measures.
#include "search.hpp"

namespace varnelo {
namespace {

// Score of one pair, no alternatives.
double inkScore(const ColorFeature& a, const ColorFeature& b, std::int32_t compareType,
                float& inkRatio) {
    const float ratio = InkRatio(b).of(inks(a));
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

// The score of an alternative colour against B, as inkScore gives it for
// the colour converted with the floor, for each kind of distance.
template <class Distance>
class AlternativeScore {
public:
    explicit AlternativeScore(const ColorFeature& b) : ratio_(b), distance_(b) {}

    double key(Rgb colour) const {
        // The ratio floors the fractions at kRatioFloor, above the
        // conversion's floor, which therefore cannot matter to it.
        const Inks u = convertedInks(colour);
        return distance_.scaled(colour, u, ratio_.of(u));
    }

private:
    InkRatio ratio_;
    Distance distance_;
};

struct Unscaled {
    explicit Unscaled(const ColorFeature&) {}
    static double scaled(Rgb, const Inks&, float ratio) { return ratio; }
};

template <class Batch>
struct ScaledByColour {
    explicit ScaledByColour(const ColorFeature& b) : batch(b) {}
    double scaled(Rgb colour, const Inks&, float ratio) const {
        return (1.0 - capped(batch.distance(batch.key(colour)))) * ratio;
    }
    Batch batch;
};

struct ScaledByInk {
    explicit ScaledByInk(const ColorFeature& b) : batch(b) {}
    double scaled(Rgb, const Inks& u, float ratio) const {
        return (1.0 - capped(batch.distance(atLeastNumber(u, kConvFloor)))) * ratio;
    }
    InkLineDistance batch;
};

}  // namespace

double featLv3Cmyk(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                   std::int32_t compareType, float& inkRatio) {
    const auto pair = [&](const ColorFeature& x, const ColorFeature& y) {
        return inkScore(x, y, compareType, inkRatio);
    };
    switch (compareType) {
        case 0:
            return maxSearch<AlternativeScore<ScaledByColour<RgbDistance>>>(
                a, b, list, inkRatio, pair);
        case 1:
            return maxSearch<AlternativeScore<ScaledByColour<BlackLineDistance>>>(
                a, b, list, inkRatio, pair);
        case 4:
            return maxSearch<AlternativeScore<ScaledByInk>>(a, b, list, inkRatio, pair);
        default:
            return maxSearch<AlternativeScore<Unscaled>>(a, b, list, inkRatio, pair);
    }
}

}  // namespace varnelo

extern "C" VARNELO_API float VARNELO_CALL Cmp_FeatLv3CMYK(const ColorFeature* a,
                                                          const ColorFeature* b,
                                                          const AltColorList* list,
                                                          int32_t compareType,
                                                          float* inkRatio) {
    return varnelo::toSingle(varnelo::featLv3Cmyk(*a, *b, list, compareType, *inkRatio));
}
