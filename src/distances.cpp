// The three distance measures: between colour bytes, from the line through
// black in colour space, and from the line through no ink in ink space.
#include <cmath>

#include "constants.hpp"
#include "search.hpp"

namespace varnelo {
namespace {

double scaled(std::uint8_t channel) { return channel * static_cast<double>(kInv255); }

// Same, rounded to single precision as the RGB distance wants it.
double scaledRounded(std::uint8_t channel) { return static_cast<float>(scaled(channel)); }

double square(double x) { return x * x; }

double length(double x, double y, double z) {
    return std::sqrt((square(x) + square(y)) + square(z));
}

}  // namespace

double rgbDistance(const ColorFeature& a, const ColorFeature& b) {
    const double kWeight = 1.0;
    const double dr = scaledRounded(b.red) - scaledRounded(a.red);
    const double dg = scaledRounded(b.green) - scaledRounded(a.green);
    const double db = scaledRounded(b.blue) - scaledRounded(a.blue);
    double sum = 0.0;
    sum += dr * kWeight * dr;
    sum += dg * kWeight * dg;
    sum += db * kWeight * db;
    return std::sqrt(sum);
}

double blackLineDistance(const ColorFeature& a, const ColorFeature& b) {
    const double ar = scaled(a.red), ag = scaled(a.green), ab = scaled(a.blue);
    const double br = scaled(b.red), bg = scaled(b.green), bb = scaled(b.blue);
    const double s1 = length(0.0 - ar, 0.0 - ag, 0.0 - ab);
    const double s2 = length(0.0 - br, 0.0 - bg, 0.0 - bb);
    const double s3 = length(br - ar, bg - ag, bb - ab);
    const double cos = ((s2 * s2 + s1 * s1) - s3 * s3) / (s2 * s1 + s2 * s1);
    double sin2 = 1.0 - cos * cos;
    // Rounding can push cos^2 just above 1 when B lies on the line; that is a
    // distance of 0, not a failure.  A NaN cos (a black A or B) stays NaN.
    if (sin2 < 0.0) sin2 = 0.0;
    return s2 * std::sqrt(sin2);
}

double inkLineDistance(const ColorFeature& a, const ColorFeature& b) {
    const double uc = a.c, um = a.m, uy = a.y, uk = a.k;
    const double bc = b.c, bm = b.m, by = b.y, bk = b.k;
    const double dot = (bm * um + bc * uc) + (bk * uk + by * uy);
    const double norm = (uc * uc + um * um) + (uy * uy + uk * uk);
    const double t = dot / norm;
    const double ec = (0.0 - bc) + uc * t;
    const double em = (0.0 - bm) + um * t;
    const double ey = (0.0 - by) + uy * t;
    const double ek = (0.0 - bk) + uk * t;
    return std::sqrt(((ek * ek + ey * ey) + em * em) + ec * ec);
}

double featLv2(const ColorFeature& a, const ColorFeature& b, const AltColorList* list) {
    return minSearch(a, b, list, rgbDistance);
}

double featLv3PointToLine(const ColorFeature& a, const ColorFeature& b,
                          const AltColorList* list) {
    return minSearch(a, b, list, blackLineDistance);
}

double featLv3CmykLine(const ColorFeature& a, const ColorFeature& b) {
    return minSearch(a, b, nullptr, inkLineDistance);
}

}  // namespace varnelo

extern "C" VARNELO_API float VARNELO_CALL cmp_featLv2(const ColorFeature* a,
                                                      const ColorFeature* b,
                                                      const AltColorList* list) {
    return varnelo::toSingle(varnelo::featLv2(*a, *b, list));
}

extern "C" VARNELO_API float VARNELO_CALL cmp_featLv3PointToLine(
    const ColorFeature* a, const ColorFeature* b, const AltColorList* list) {
    return varnelo::toSingle(varnelo::featLv3PointToLine(*a, *b, list));
}
