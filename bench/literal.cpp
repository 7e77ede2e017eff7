// SPDX-License-Identifier: MIT
// The literal baseline, step by step as the comparisons are defined: no
// precomputation, no shortcuts, nested calls in double precision.
#include "literal.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

const float kInv255 = std::bit_cast<float>(std::uint32_t{0x3B808081});
const float kConvFloor = std::bit_cast<float>(std::uint32_t{0x3B83126F});
const float kRatioFloor = std::bit_cast<float>(std::uint32_t{0x3C23D70A});
const float kNaN = std::bit_cast<float>(std::uint32_t{0x7FC00000});

// Where a value leaves: single precision, and the one NaN.
float out(double x) { return std::isnan(x) ? kNaN : static_cast<float>(x); }

// best shares the record with the colour being converted; lit_Rgb2Cmyk_Max does not write it, so
// it survives from one alternative to the next.
void workingRecord(ColorFeature* work, float start) {
    std::memset(work, 0, sizeof *work);
    work->best = start;
}

// count and colors[i] are read through memcpy: *inkRatio may overlap the
// list, and the compiler must not assume otherwise.
unsigned listCount(const AltColorList* list) {
    if (list == nullptr) return 0;
    std::uint8_t count;
    std::memcpy(&count, &list->count, 1);
    return count > VARNELO_MAX_ALTERNATIVES ? VARNELO_MAX_ALTERNATIVES : count;
}

PackedColor listColor(const AltColorList* list, unsigned i) {
    PackedColor word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(list->colors) + 4 * i, 4);
    return word;
}

// The shifts need no masks, as lit_Rgb2Cmyk_Max keeps the low 8 bits of each argument: 0x11223344
// gives 0x11, 0x22 and 0x33, and 0x44 is dropped.
void convertInto(ColorFeature* work, PackedColor word) {
    lit_Rgb2Cmyk_Max(word >> 24, word >> 16, word >> 8, work, 1);
}

double rgbDistance(const ColorFeature* a, const ColorFeature* b) {
    const double w = 1.0;
    const float ar = static_cast<float>(a->red * static_cast<double>(kInv255));
    const float ag = static_cast<float>(a->green * static_cast<double>(kInv255));
    const float ab = static_cast<float>(a->blue * static_cast<double>(kInv255));
    const float br = static_cast<float>(b->red * static_cast<double>(kInv255));
    const float bg = static_cast<float>(b->green * static_cast<double>(kInv255));
    const float bb = static_cast<float>(b->blue * static_cast<double>(kInv255));
    double sum = 0.0;
    sum += (static_cast<double>(br) - ar) * w * (static_cast<double>(br) - ar);
    sum += (static_cast<double>(bg) - ag) * w * (static_cast<double>(bg) - ag);
    sum += (static_cast<double>(bb) - ab) * w * (static_cast<double>(bb) - ab);
    return std::sqrt(sum);
}

// Gives the smallest of 1, the alternatives' distances and A's own. Black against white is about
// 1.73 and is returned as 1. Each alternative goes through a nested call with a null list, so the
// recursion is one level deep, and its result stays double until it is stored in best.
double featLv2(const ColorFeature* a, const ColorFeature* b, const AltColorList* list) {
    ColorFeature work;
    workingRecord(&work, 1.0f);
    const unsigned count = listCount(list);
    for (unsigned i = 0; i < count; ++i) {
        convertInto(&work, listColor(list, i));
        const double d = featLv2(&work, b, nullptr);
        if (!(d > work.best)) work.best = static_cast<float>(d);
    }
    const double d0 = rgbDistance(a, b);
    return (work.best < d0 || std::isnan(d0)) ? work.best : d0;
}

double side(double dx, double dy, double dz) {
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// Distance of B from the line through black and A. The law of cosines gives the angle at black
// from the three sides, and s2 times its sine is the distance: for A 255, 0, 0 and B 255, 255, 0
// the sides are about 1, 1.41 and 1, cos is 0.71 and the distance 1.
double blackLineDistance(const ColorFeature* a, const ColorFeature* b) {
    const double k = kInv255;
    const double p1r = a->red * k, p1g = a->green * k, p1b = a->blue * k;
    const double p2r = b->red * k, p2g = b->green * k, p2b = b->blue * k;
    const double s1 = side(0.0 - p1r, 0.0 - p1g, 0.0 - p1b);
    const double s2 = side(0.0 - p2r, 0.0 - p2g, 0.0 - p2b);
    const double s3 = side(p2r - p1r, p2g - p1g, p2b - p1b);
    // If A or B is black, this is 0 / 0, and the NaN passes through the square root to the caller.
    const double cos = (s2 * s2 + s1 * s1 - s3 * s3) / ((s2 * s1) + (s2 * s1));
    const double sin2 = 1.0 - cos * cos;
    // As the library does: a point on the line is at 0 even where rounding
    // lifts cos^2 above 1.
    return s2 * std::sqrt(sin2 < 0.0 ? 0.0 : sin2);
}

double featLv3PointToLine(const ColorFeature* a, const ColorFeature* b,
                          const AltColorList* list) {
    ColorFeature work;
    workingRecord(&work, 1.0f);
    const unsigned count = listCount(list);
    for (unsigned i = 0; i < count; ++i) {
        convertInto(&work, listColor(list, i));
        const double d = featLv3PointToLine(&work, b, nullptr);
        if (!(d > work.best)) work.best = static_cast<float>(d);
    }
    const double d0 = blackLineDistance(a, b);
    // A NaN distance, from a black colour, gives way to best, which is 1 unless an alternative
    // came closer.
    return (work.best < d0 || std::isnan(d0)) ? work.best : d0;
}

// Projects B onto the line through the origin and A in the four fractions and measures what is
// left, at most 1. With A = 1, 0, 0, 0 and B = 0.5, 0.5, 0, 0, t is 0.5 and the distance 0.5. An
// all-zero A makes t NaN, which returns 1.
double featLv3CmykLine(const ColorFeature* a, const ColorFeature* b) {
    const double uc = a->c, um = a->m, uy = a->y, uk = a->k;
    const double dot = (b->m * um + b->c * uc) + (b->k * uk + b->y * uy);
    const double norm = (uc * uc + um * um) + (uy * uy + uk * uk);
    const double t = dot / norm;
    const double ec = (0.0 - b->c) + uc * t;
    const double em = (0.0 - b->m) + um * t;
    const double ey = (0.0 - b->y) + uy * t;
    const double ek = (0.0 - b->k) + uk * t;
    const double d0 = std::sqrt(((ek * ek + ey * ey) + em * em) + ec * ec);
    const float best = 1.0f;
    return (best < d0 || std::isnan(d0)) ? best : d0;
}

float floored(float x) { return x < kRatioFloor ? kRatioFloor : x; }

// The largest score wins, not the smallest distance. Nested calls share inkRatio, so each
// alternative writes there, and A's own ratio, written after the loop, is what remains. If
// inkRatio points into the list, B or A, these writes can change what is read later, so the order
// of reads and writes is part of the result.
double featLv3Cmyk(const ColorFeature* a, const ColorFeature* b, const AltColorList* list,
                   int32_t compareType, float* inkRatio) {
    ColorFeature work;
    workingRecord(&work, 0.0f);
    const unsigned count = listCount(list);
    for (unsigned i = 0; i < count; ++i) {
        convertInto(&work, listColor(list, i));
        const double s = featLv3Cmyk(&work, b, nullptr, compareType, inkRatio);
        if (!(s < work.best) && !std::isnan(s)) work.best = static_cast<float>(s);
    }
    const float ac = floored(a->c), am = floored(a->m), ay = floored(a->y),
                ak = floored(a->k);
    const float bc = floored(b->c), bm = floored(b->m), by = floored(b->y),
                bk = floored(b->k);
    const double rc = static_cast<float>(static_cast<double>(bc) / ac);
    const double rm = static_cast<float>(static_cast<double>(bm) / am);
    const double ry = static_cast<float>(static_cast<double>(by) / ay);
    // Unlike the other three, this quotient is not rounded to float before it is compared.
    const double rk = static_cast<double>(bk) / ak;
    // A NaN in rc stays, since each test against it is false; a NaN in one of the others is passed
    // over.
    double smallest = rc;
    if (rm < smallest) smallest = rm;
    if (ry < smallest) smallest = ry;
    if (rk < smallest) smallest = rk;
    const float ratio = static_cast<float>(smallest);
    *inkRatio = out(ratio);
    double s0;
    switch (compareType) {
        case 0:
            s0 = (1.0 - featLv2(a, b, nullptr)) * ratio;
            break;
        case 1:
            s0 = (1.0 - featLv3PointToLine(a, b, nullptr)) * ratio;
            break;
        case 4:
            s0 = (1.0 - featLv3CmykLine(a, b)) * ratio;
            break;
        default:
            s0 = ratio;
            break;
    }
    // Here a NaN score of A's own is returned, whereas the distance functions replace a NaN by
    // best.
    return (work.best <= s0 || std::isnan(s0)) ? s0 : work.best;
}

}  // namespace

extern "C" {

void lit_Rgb2Cmyk_Max(unsigned red, unsigned green, unsigned blue, ColorFeature* record,
                      int32_t clamp) {
    const unsigned r = red & 0xFF, g = green & 0xFF, b = blue & 0xFF;
    unsigned max = r;
    if (g > max) max = g;
    if (b > max) max = b;
    record->red = static_cast<std::uint8_t>(r);
    record->green = static_cast<std::uint8_t>(g);
    record->blue = static_cast<std::uint8_t>(b);
    record->maxChannel = static_cast<std::uint8_t>(max);
    record->c = 0.0f;
    record->m = 0.0f;
    record->y = 0.0f;
    record->k = 1.0f;
    // Black keeps the values above, as max is the divisor. For 100, 50, 0 the fractions are c 0, m
    // 0.5, y 1 and k about 0.61.
    if (max != 0) {
        record->c = static_cast<float>(1.0 - static_cast<double>(r) / max);
        record->m = static_cast<float>(1.0 - static_cast<double>(g) / max);
        record->y = static_cast<float>(1.0 - static_cast<double>(b) / max);
        // For max 255 this is about -5.9e-8, not 0; the floor below lifts it when clamp is set.
        record->k = static_cast<float>(1.0 - max * static_cast<double>(kInv255));
    }
    if (clamp != 0) {
        if (record->c < kConvFloor) record->c = kConvFloor;
        if (record->m < kConvFloor) record->m = kConvFloor;
        if (record->y < kConvFloor) record->y = kConvFloor;
        if (record->k < kConvFloor) record->k = kConvFloor;
    }
}

float lit_cmp_featLv2(const ColorFeature* a, const ColorFeature* b,
                      const AltColorList* list) {
    // Rounds to float here, at the outer call; the nested calls use featLv2 directly and return
    // double.
    return out(featLv2(a, b, list));
}

float lit_cmp_featLv3PointToLine(const ColorFeature* a, const ColorFeature* b,
                                 const AltColorList* list) {
    return out(featLv3PointToLine(a, b, list));
}

float lit_Cmp_FeatLv3CMYK(const ColorFeature* a, const ColorFeature* b,
                          const AltColorList* list, int32_t compareType,
                          float* inkRatio) {
    return out(featLv3Cmyk(a, b, list, compareType, inkRatio));
}

}  // extern "C"
