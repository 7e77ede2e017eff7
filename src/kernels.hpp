// SPDX-License-Identifier: MIT
// The measures, split for the alternate-colour search: a batch holds what
// depends on B alone, computed once per call, and measures one colour
// against it per call of key().  key() is inline and free of branches so
// that the search's loop over the alternatives vectorises (SSE2, NEON) with
// the same IEEE operations, hence the same bits, as one colour at a time.
// One colour alone (A, a call without a list, a few alternatives) goes
// through distanceOf(), singleKey() and ofOne(): the same operations in the
// same order, with its independent square roots and divisions side by side
// (lanes.hpp) or its channels read from a table, where a loop over colours
// would not vectorise them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "constants.hpp"
#include "lanes.hpp"
#include "varnelo.h"

namespace varnelo {

struct Channels {
    unsigned red, green, blue;
};

inline Channels unpack(PackedColor word) {
    return {word >> 24, (word >> 16) & 0xFFu, (word >> 8) & 0xFFu};
}

inline Channels channelsOf(const ColorFeature& f) { return {f.red, f.green, f.blue}; }

struct Inks {
    float c, m, y, k;
};

inline Inks inks(const ColorFeature& f) { return {f.c, f.m, f.y, f.k}; }

// The search with nothing to try: a distance above 1.0, or NaN, counts as 1.0.
inline double capped(double d) { return d <= 1.0 ? d : 1.0; }

// --- Conversion -------------------------------------------------------------

inline unsigned largestChannel(Channels c) {
    return std::max(std::max(c.red, c.green), c.blue);
}

// A colour's ink fractions are 1 - x / max for each channel x and its
// largest channel max, and 1 - max * kInv255 for black, each rounded to
// single precision; black (max 0) has 0, 0, 0 and 1.  Two evaluations give
// those bits for every x <= max <= 255 (checked below):
//  - one colour alone: (max - x) * (1 / max), the reciprocal read from a
//    table, which costs less than a division;
//  - loops over colours: the single-precision quotient (max - x) / max of
//    exact operands, rounded once, which vectorises twice as wide as a
//    double division and needs no table, whose reads would not vectorise.
inline constexpr std::array<double, 256> kReciprocal = [] {
    std::array<double, 256> t{};
    for (unsigned max = 1; max < 256; ++max) t[max] = 1.0 / max;
    return t;
}();

VARNELO_INLINE float blackFraction(std::int32_t max) {
    return static_cast<float>(1.0 - max * static_cast<double>(kInv255));
}

// Black divides 0 by 1.
VARNELO_INLINE float inkQuotientOfChannel(std::int32_t x, std::int32_t max) {
    return static_cast<float>(max - x) / static_cast<float>(max == 0 ? 1 : max);
}

VARNELO_INLINE float inkProductOfChannel(std::int32_t x, std::int32_t max) {
    return static_cast<float>((max - x) * kReciprocal[static_cast<unsigned>(max)]);
}

constexpr bool bothConversionsAreExact() {
    for (std::int32_t max = 1; max < 256; ++max)
        for (std::int32_t x = 0; x <= max; ++x) {
            const float exact = static_cast<float>(1.0 - x / static_cast<double>(max));
            if (static_cast<float>(max - x) / static_cast<float>(max) != exact ||
                static_cast<float>((max - x) * kReciprocal[static_cast<unsigned>(max)]) !=
                    exact)
                return false;
        }
    return true;
}
static_assert(bothConversionsAreExact());

VARNELO_INLINE std::int32_t largestOf(std::int32_t r, std::int32_t g, std::int32_t b) {
    return r > g ? (r > b ? r : b) : (g > b ? g : b);
}

// Ink fractions of colours in a loop, no floor.
VARNELO_INLINE Inks convertedInksInLoop(std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t max = largestOf(r, g, b);
    return {inkQuotientOfChannel(r, max), inkQuotientOfChannel(g, max),
            inkQuotientOfChannel(b, max), blackFraction(max)};
}

// Ink fractions of one colour, no floor.
VARNELO_INLINE Inks convertedInks(Channels c) {
    const auto r = static_cast<std::int32_t>(c.red),
               g = static_cast<std::int32_t>(c.green),
               b = static_cast<std::int32_t>(c.blue);
    const auto max = static_cast<std::int32_t>(largestChannel(c));
    return {inkProductOfChannel(r, max), inkProductOfChannel(g, max),
            inkProductOfChannel(b, max), blackFraction(max)};
}

// x raised to at least floor, as std::max(x, floor): NaN stays NaN.  Written
// so that it compiles to one max instruction.
inline float atLeast(float x, float floor) { return floor > x ? floor : x; }

inline Inks atLeast(const Inks& u, float floor) {
    return {atLeast(u.c, floor), atLeast(u.m, floor), atLeast(u.y, floor),
            atLeast(u.k, floor)};
}

// The same for a fraction that is not NaN, as the conversion makes them,
// and a positive floor: as signed integers their bit patterns order like
// their values (or both lie below the floor).  The compiler keeps an integer
// maximum as it is, where it would push a floating-point select into the
// arithmetic that follows and repeat that for both outcomes.
inline float atLeastNumber(float x, float floor) {
    return std::bit_cast<float>(
        std::max(std::bit_cast<std::int32_t>(x), std::bit_cast<std::int32_t>(floor)));
}

inline Inks atLeastNumber(const Inks& u, float floor) {
    return {atLeastNumber(u.c, floor), atLeastNumber(u.m, floor),
            atLeastNumber(u.y, floor), atLeastNumber(u.k, floor)};
}

// --- RGB distance -------------------------------------------------------------

// Each channel scaled to 0-1 and rounded to single precision, as the RGB
// distance takes it; exact, computed once.
inline constexpr std::array<double, 256> kScaledSingle = [] {
    std::array<double, 256> t{};
    for (unsigned x = 0; x < 256; ++x)
        t[x] = static_cast<float>(x * static_cast<double>(kInv255));
    return t;
}();

// The same as a single-precision product, from the channel's byte left in
// place in a word: x * 2^shift times kInv255 * 2^-shift.  The double
// product is exact (8 by 24 bits), so its one rounding to single precision
// is the single product's.  Loops over colours compute it in vectors, where
// table reads would not vectorise.  Checked here over every channel.
VARNELO_INLINE constexpr float scaledSingle(std::uint32_t word, unsigned shift = 0) {
    const float inPlace =
        static_cast<float>(static_cast<std::int32_t>(word & (0xFFu << shift)));
    return inPlace * (kInv255 / static_cast<float>(1u << shift));
}

constexpr bool singleScalingIsExact() {
    for (unsigned shift : {0u, 8u, 16u})
        for (std::uint32_t x = 0; x < 256; ++x)
            if (static_cast<double>(scaledSingle(x << shift | 0xFF000000u, shift)) !=
                kScaledSingle[x])
                return false;
    return true;
}
static_assert(singleScalingIsExact());

// The same scaled by 2^31, as an integer: kInv255 is 0x808081 * 2^-31, and
// the single product of x and 0x808081, both exact, is the rounded product
// of x and kInv255 in other units.  Differences of these integers are exact
// where differences of doubles would need converting both sides first.
// 255 scales to 2^31 itself: taken modulo 2^32, as x86 converts it, a
// difference of +-2^31 comes out as -2^31, which has the same square.
inline constexpr float kInv255Numerator = 0x808081;
static_assert(kInv255Numerator * 0x1p-31f == kInv255);

VARNELO_INLINE constexpr double scaledNumerator(unsigned x) {
    return static_cast<float>(static_cast<float>(x) * kInv255Numerator);
}

constexpr bool numeratorScalingIsExact() {
    for (unsigned x = 0; x < 256; ++x)
        if (scaledNumerator(x) * 0x1p-31 != kScaledSingle[x]) return false;
    return true;
}
static_assert(numeratorScalingIsExact());

// The RGB distance's ordering value, the squared distance: B - A per scaled
// channel, the weighted squares (all weights 1.0) summed from 0 in the
// order red, green, blue.  The distance is its square root, monotonic.
// Real is double, or a vector of doubles lane by lane.  Gaps 2^31 times
// as large give a key 2^62 times as large, to the bit: scaling by powers
// of two rounds nothing here.
template <class Real>
VARNELO_INLINE Real rgbKey(const Real& dr, const Real& dg, const Real& db) {
    return (dr * dr + dg * dg) + db * db;
}

class RgbDistance {
public:
    explicit RgbDistance(const ColorFeature& b)
        : red_(kScaledSingle[b.red]),
          green_(kScaledSingle[b.green]),
          blue_(kScaledSingle[b.blue]) {}

    double key(Channels a) const {
        return squared(scaledSingle(a.red), scaledSingle(a.green), scaledSingle(a.blue));
    }

    // Monotonic: the smallest key gives the smallest distance.
    static double distance(double key) { return std::sqrt(key); }

    // key(a) of one colour alone, from the table: a few reads cost less than
    // the products where nothing is vectorised.
    double singleKey(Channels a) const {
        return squared(kScaledSingle[a.red], kScaledSingle[a.green],
                       kScaledSingle[a.blue]);
    }

    double distanceOf(Channels a) const { return distance(singleKey(a)); }

private:
    double squared(double red, double green, double blue) const {
        return rgbKey(red_ - red, green_ - green, blue_ - blue);
    }

    double red_, green_, blue_;
};

// --- Distance from the line through black -------------------------------------

// Each channel scaled to 0-1 in double precision, as the line through black
// takes it; exact (8 by 24 bits), computed once.
inline constexpr std::array<double, 256> kScaledDouble = [] {
    std::array<double, 256> t{};
    for (unsigned x = 0; x < 256; ++x) t[x] = x * static_cast<double>(kInv255);
    return t;
}();

// The squared sine of the angle at black between A and B, by the law of
// cosines over the triangle black, A, B, from its sides s1 = |A|, s2 = |B|,
// s3 = |B - A| and their squares.  NaN when A or B is black.
VARNELO_INLINE double sineSquared(double s1, double s2, double s1s1, double s2s2,
                                  double s3s3) {
    const double cos = ((s2s2 + s1s1) - s3s3) / (s2 * s1 + s2 * s1);
    const double sin2 = 1.0 - cos * cos;
    // Rounding can push cos^2 just above 1 when B lies on the line; that
    // is a distance of 0, not a failure.
    return sin2 < 0.0 ? 0.0 : sin2;
}

class BlackLineDistance {
public:
    explicit BlackLineDistance(const ColorFeature& b)
        : red_(kScaledDouble[b.red]),
          green_(kScaledDouble[b.green]),
          blue_(kScaledDouble[b.blue]) {
        q2_ = (red_ * red_ + green_ * green_) + blue_ * blue_;
        s2_ = std::sqrt(q2_);
        s2s2_ = s2_ * s2_;
    }

    // sineSquared() of A and B.
    double key(Channels a) const {
        const double ar = scaled(a.red), ag = scaled(a.green), ab = scaled(a.blue);
        const double s1 = std::sqrt((ar * ar + ag * ag) + ab * ab);
        const double dr = red_ - ar, dg = green_ - ag, db = blue_ - ab;
        const double s3 = std::sqrt((dr * dr + dg * dg) + db * db);
        return sineSquared(s1, s2_, s1 * s1, s2s2_, s3 * s3);
    }

    // B's distance from the line: monotonic in the key (s2 >= 0).
    double distance(double key) const { return s2_ * std::sqrt(key); }

    // distance(key(a)) for one colour, its two square roots side by side.
    double distanceOf(Channels a) const {
        const double ar = kScaledDouble[a.red], ag = kScaledDouble[a.green],
                     ab = kScaledDouble[a.blue];
        const Lanes x(ar, red_ - ar), y(ag, green_ - ag), z(ab, blue_ - ab);
        const Lanes s = sqrt((x * x + y * y) + z * z);  // s1, s3
        const Lanes squares = s * s;
        return distance(
            sineSquared(s.first(), s2_, squares.first(), s2s2_, squares.second()));
    }

    // key() costs two square roots and a division; estimate() none of them:
    // -(A.B)^2 / |A|^2, which is -cos^2 |B|^2 up to 11.1 units of rounding
    // (u = 2^-53).  key() is 1 - cos^2 up to 6263 u: the law of cosines
    // loses up to 7.06 u (|A|^2 + |B|^2) / (|A| |B|) <= 7.06 u * 441.7 to
    // cancellation (|A|^2 and |B|^2 lie within 1/255^2 and 3).  So the
    // alternative with the smallest key has an estimate within
    // (2 * 6263 + 22.2) u |B|^2 of the smallest estimate; margin() allows
    // ten times that.  A black colour estimates NaN: no key either.
    double estimate(Channels a) const {
        const double ar = scaled(a.red), ag = scaled(a.green), ab = scaled(a.blue);
        const double dot = (ar * red_ + ag * green_) + ab * blue_;
        const double q1 = (ar * ar + ag * ag) + ab * ab;
        return -(dot * dot / q1);
    }
    double margin() const { return 0x1p-36 * q2_; }

private:
    static double scaled(unsigned channel) {
        return channel * static_cast<double>(kInv255);
    }

    double red_, green_, blue_, q2_, s2_, s2s2_;
};

#if VARNELO_WIDE
// capped(BlackLineDistance(b).distanceOf(channelsOf(a))) with AVX: the three
// sides' square roots in one instruction, the same operations lane by lane.
VARNELO_WIDE_TARGET inline double cappedBlackLineDistanceWide(const ColorFeature& a,
                                                              const ColorFeature& b) {
    const double ar = kScaledDouble[a.red], ag = kScaledDouble[a.green],
                 ab = kScaledDouble[a.blue];
    const double br = kScaledDouble[b.red], bg = kScaledDouble[b.green],
                 bb = kScaledDouble[b.blue];
    // Lanes: |A|, |B|, |B - A|.
    const __m256d x = _mm256_setr_pd(ar, br, br - ar, 0.0);
    const __m256d y = _mm256_setr_pd(ag, bg, bg - ag, 0.0);
    const __m256d z = _mm256_setr_pd(ab, bb, bb - ab, 0.0);
    const __m256d sides = _mm256_sqrt_pd(_mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z)));
    alignas(32) double s[4], squares[4];
    _mm256_store_pd(s, sides);
    _mm256_store_pd(squares, _mm256_mul_pd(sides, sides));
    return capped(s[1] *
                  std::sqrt(sineSquared(s[0], s[1], squares[0], squares[1], squares[2])));
}
#endif

// --- Distance from the line through no ink --------------------------------------

class InkLineDistance {
public:
    explicit InkLineDistance(const ColorFeature& b)
        : c_(b.c),
          m_(b.m),
          y_(b.y),
          k_(b.k),
          nc_(0.0 - c_),
          nm_(0.0 - m_),
          ny_(0.0 - y_),
          nk_(0.0 - k_) {}

    // B's distance from the line through no ink and u, A's fractions.
    double distance(const Inks& u) const {
        const double uc = u.c, um = u.m, uy = u.y, uk = u.k;
        const double dot = (m_ * um + c_ * uc) + (k_ * uk + y_ * uy);
        const double norm = (uc * uc + um * um) + (uy * uy + uk * uk);
        const double t = dot / norm;
        const double ec = nc_ + uc * t, em = nm_ + um * t;
        const double ey = ny_ + uy * t, ek = nk_ + uk * t;
        return std::sqrt(((ek * ek + ey * ey) + em * em) + ec * ec);
    }

private:
    double c_, m_, y_, k_, nc_, nm_, ny_, nk_;
};

// --- Ink ratio --------------------------------------------------------------------

// B's ink relative to A's, both floored first.  A single-precision quotient
// of single-precision operands is their double quotient rounded to single
// precision (53 >= 2 * 24 + 2 bits: rounding twice changes nothing), and
// vectorises twice as wide.
VARNELO_INLINE float inkQuotient(float b, float a) {
    return atLeast(b, kRatioFloor) / atLeast(a, kRatioFloor);
}

// The weakest of the four, taken in turn: cyan, magenta, yellow, black.
// Cyan, magenta and yellow are rounded to single precision before they are
// compared, black is not; rounding is monotonic, so comparing black rounded
// too and rounding the smallest gives the same result, NaNs included (a NaN
// cyan is kept, any other NaN is passed over).
VARNELO_INLINE float weakest(float rc, float rm, float ry, float rk) {
    float ratio = rc;
    ratio = rm < ratio ? rm : ratio;
    ratio = ry < ratio ? ry : ratio;
    return rk < ratio ? rk : ratio;
}

VARNELO_INLINE float inkRatio(const Inks& b, const Inks& a) {
    return weakest(inkQuotient(b.c, a.c), inkQuotient(b.m, a.m), inkQuotient(b.y, a.y),
                   inkQuotient(b.k, a.k));
}

// A score: the ratio scaled down by 1 - d.  Never below 0, so the maximum
// search's start never wins and nothing floors it: the ratio is at least 0
// (floored fractions are positive) and d is capped within 0 and 1; a NaN is
// passed on.  (1 - 0) * ratio is the ratio, to the bit.
VARNELO_INLINE double scoreOf(float ratio, double distance) {
    return (1.0 - distance) * ratio;
}

class InkRatio {
public:
    explicit InkRatio(const ColorFeature& b) : b_(inks(b)) {}
    explicit InkRatio(const Inks& b) : b_(b) {}

    float of(const Inks& a) const { return inkRatio(b_, a); }

    // of() for one colour, its four quotients in one instruction where the
    // target has it.
    float ofOne(const Inks& a) const {
#if VARNELO_LANES_SSE2
        const __m128 floor = _mm_set1_ps(kRatioFloor);
        // maxps takes its second operand where either is NaN, as atLeast().
        const __m128 r =
            _mm_div_ps(_mm_max_ps(floor, load(b_)), _mm_max_ps(floor, load(a)));
        return weakest(_mm_cvtss_f32(r), _mm_cvtss_f32(_mm_shuffle_ps(r, r, 1)),
                       _mm_cvtss_f32(_mm_movehl_ps(r, r)),
                       _mm_cvtss_f32(_mm_shuffle_ps(r, r, 3)));
#else
        return of(a);
#endif
    }

private:
#if VARNELO_LANES_SSE2
    static __m128 load(const Inks& u) { return _mm_setr_ps(u.c, u.m, u.y, u.k); }
#endif

    Inks b_;
};

}  // namespace varnelo
