// SPDX-License-Identifier: MIT
// Bounds on a measure over a box of the colour cube, for ruling out palette
// colours without measuring them.  A bound is a value, rounded as the
// measure's own value is, that no colour in the box ranks before: at most
// every distance there, at least every score.  Each is exact reasoning over
// the very operations the measures perform, or leaves a margin far above
// their rounding error, so that ruling out never changes a result.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "../constants.hpp"
#include "../kernels.hpp"
#include "../measures.hpp"

namespace varnelo::bulk {

// A colour in the role of A, the query or one of its alternatives, as the
// bounds read it.
struct Side {
    unsigned rgb[3];
    double unit[3];  // its direction from black, for the line through black
    bool black;
    // 1 / each ink floored as the ink ratio floors it, c, m, y, k.
    double inverse[4];

    Side() = default;
    Side(Channels c, const Inks& u) : rgb{c.red, c.green, c.blue}, black(false) {
        const Inks f = atLeast(u, kRatioFloor);
        const float ink[4] = {f.c, f.m, f.y, f.k};
        for (unsigned i = 0; i < 4; ++i) inverse[i] = 1.0 / ink[i];
        double q = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            unit[i] = kScaledDouble[rgb[i]];
            q += unit[i] * unit[i];
        }
        black = q == 0.0;
        const double length = std::sqrt(q);
        for (double& x : unit) x = black ? 0.0 : x / length;
    }
};

// A query and its alternatives.
struct Sides {
    Side own;
    Side alts[kMaxAlternatives];
    unsigned altCount;
};

inline constexpr double kNoBound = std::numeric_limits<double>::infinity();

// The RGB distance, exactly: per channel the nearest the box comes to A, in
// the measure's own terms.  The scaled channels are floats of at most 32
// significant bits, so their differences are exact in double; the squares
// and the sums round monotonically, so this key is at most the key of every
// colour in the box, and so is its square root.
struct RgbLower {
    // At one colour the key is the very key of its value.
    static constexpr bool kPointIsKey = true;
    static double squared(const Side& a, const std::uint8_t* lo, const std::uint8_t* hi) {
        // The box's nearest channel, clamped as an integer: no branches.
        double d[3];
        for (unsigned i = 0; i < 3; ++i) {
            const unsigned x = a.rgb[i], up = x < lo[i] ? lo[i] : x;
            d[i] = kScaledSingle[up > hi[i] ? hi[i] : up] - kScaledSingle[x];
        }
        return (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    }
    static double squared(const Side& a, const std::uint8_t* at) {
        return squared(a, at, at);
    }
    static double root(double squared) { return std::sqrt(squared); }
    static double of(const Side& a, const std::uint8_t* lo, const std::uint8_t* hi) {
        return root(squared(a, lo, hi));
    }
    static double of(const Side& a, const std::uint8_t* at) {
        return root(squared(a, at));
    }
};

// The distance from the line through black and A.  Geometrically the box's
// colours lie at least (n.c - sum |n_i| h_i) from the line, n the unit
// vector from the line to the box's centre c, h its half-sides.  The
// measure's squared sine is within 6263 units of rounding (2^-53) of the
// exact one, for colours of the cube (kernels.hpp), so its squared distance
// (|B|^2 <= 3 times that) is within 2^-38 of the exact one, and the product
// and square root that follow move the distance by a few units more; this
// bound takes 2^-28 off the squared distance and 2^-40 off its root, far
// more than all that and its own rounding.  A black A has no line: it is
// measured as no distance at all, which no bound needs to rule out.
struct LineLower {
    static constexpr bool kPointIsKey = false;
    // What is left of the squared bound after the margin; a black A's is
    // +inf.  gap^2 = (|p|^2 - sum |p_i| h_i)^2 / |p|^2, p the centre's offset
    // from the line, where that difference is positive.
    static double squared(const Side& a, const std::uint8_t* lo, const std::uint8_t* hi) {
        if (a.black) return kNoBound;
        double c[3], h[3], along = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            c[i] = (kScaledDouble[lo[i]] + kScaledDouble[hi[i]]) * 0.5;
            h[i] = (kScaledDouble[hi[i]] - kScaledDouble[lo[i]]) * 0.5;
            along += c[i] * a.unit[i];
        }
        double p[3], q = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            p[i] = c[i] - along * a.unit[i];
            q += p[i] * p[i];
        }
        const double spread =
            std::fabs(p[0]) * h[0] + std::fabs(p[1]) * h[1] + std::fabs(p[2]) * h[2];
        const double gap = q - spread;
        const double left = gap > 0.0 ? gap * gap / q - 0x1p-28 : 0.0;
        return left > 0.0 ? left : 0.0;
    }
    // For one colour (no spread): no division.
    static double squared(const Side& a, const std::uint8_t* at) {
        if (a.black) return kNoBound;
        double c[3], along = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            c[i] = kScaledDouble[at[i]];
            along += c[i] * a.unit[i];
        }
        double q = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            const double p = c[i] - along * a.unit[i];
            q += p * p;
        }
        const double left = q - 0x1p-28;
        return left > 0.0 ? left : 0.0;
    }
    static double root(double squared) { return std::sqrt(squared) * (1.0 - 0x1p-40); }
    static double of(const Side& a, const std::uint8_t* lo, const std::uint8_t* hi) {
        return root(squared(a, lo, hi));
    }
    static double of(const Side& a, const std::uint8_t* at) {
        return root(squared(a, at));
    }
};

// For scores that are the ratio alone (and the ink line's, whose distance
// is only bounded by 0).
struct NoLower {
    static double of(const Side&, const std::uint8_t*, const std::uint8_t*) {
        return 0.0;
    }
    static double of(const Side&, const std::uint8_t*) { return 0.0; }
};

// A distance over the box, as the minimum form of the search combines A's
// and its alternatives': the best alternative rounded to single precision,
// capped at 1.0, against A's own (a black A's none).
template <class Lower>
float distanceBound(const Sides& s, const std::uint8_t* lo, const std::uint8_t* hi) {
    const double own = Lower::of(s.own, lo, hi);
    if (s.altCount == 0) return toSingle(capped(own));
    double alt = kNoBound;
    for (unsigned i = 0; i < s.altCount; ++i) {
        const double d = Lower::of(s.alts[i], lo, hi);
        alt = d < alt ? d : alt;
    }
    const double best = static_cast<float>(capped(alt));
    return toSingle(own < best ? own : best);
}

// The ink ratio of the box's largest inks, which the ratio only grows with
// (each quotient rounds monotonically): a product by the reciprocal lies
// within 2^-52 of the quotient, so raised by 2^-50 it lies above it, and
// rounds to no less.
inline float ratioAtMost(const Inks& most, const Side& a) {
    const double r[4] = {most.c * a.inverse[0], most.m * a.inverse[1],
                         most.y * a.inverse[2], most.k * a.inverse[3]};
    double least = r[0];
    for (double x : r) least = x < least ? x : least;
    return static_cast<float>(least * (1.0 + 0x1p-50));
}

// A score over the box (lo, hi), or at one colour, at: that ratio times 1
// minus the least distance; as the maximum form of the search combines them.
template <class Lower, class... Box>
float scoreBound(const Sides& s, const Inks& most, const Box*... box) {
    const auto side = [&](const Side& a) {
        return (1.0 - capped(Lower::of(a, box...))) * ratioAtMost(most, a);
    };
    const double own = side(s.own);
    if (s.altCount == 0) return toSingle(own >= 0.0 ? own : 0.0);
    double alt = 0.0;
    for (unsigned i = 0; i < s.altCount; ++i) {
        const double v = side(s.alts[i]);
        alt = v > alt ? v : alt;
    }
    const double best = static_cast<float>(alt);
    return toSingle(own > best ? own : best);
}

}  // namespace varnelo::bulk
