// SPDX-License-Identifier: MIT
// Two doubles worked side by side: one colour's independent square roots
// and divisions share an instruction, which costs the divider no more than
// one of them.  Each lane is the same IEEE operation, correctly rounded, as
// the scalar one, so the bits are those of two scalars.  Targets without
// SSE2 or NEON compute the lanes one after the other.
#pragma once

#include <cmath>

#include "dispatch.hpp"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#    include <emmintrin.h>
#    define VARNELO_LANES_SSE2 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#    include <arm_neon.h>
#    define VARNELO_LANES_NEON 1
#endif

namespace varnelo {

class Lanes {
public:
    Lanes(double first, double second) : v_(make(first, second)) {}

    double first() const {
#if VARNELO_LANES_SSE2
        return _mm_cvtsd_f64(v_);
#elif VARNELO_LANES_NEON
        return vgetq_lane_f64(v_, 0);
#else
        return v_[0];
#endif
    }

    double second() const {
#if VARNELO_LANES_SSE2
        return _mm_cvtsd_f64(_mm_unpackhi_pd(v_, v_));
#elif VARNELO_LANES_NEON
        return vgetq_lane_f64(v_, 1);
#else
        return v_[1];
#endif
    }

#if VARNELO_LANES_SSE2
    friend Lanes operator+(Lanes x, Lanes y) { return Lanes(_mm_add_pd(x.v_, y.v_)); }
    friend Lanes operator-(Lanes x, Lanes y) { return Lanes(_mm_sub_pd(x.v_, y.v_)); }
    friend Lanes operator*(Lanes x, Lanes y) { return Lanes(_mm_mul_pd(x.v_, y.v_)); }
    friend Lanes operator/(Lanes x, Lanes y) { return Lanes(_mm_div_pd(x.v_, y.v_)); }
    friend Lanes sqrt(Lanes x) { return Lanes(_mm_sqrt_pd(x.v_)); }
#elif VARNELO_LANES_NEON
    friend Lanes operator+(Lanes x, Lanes y) { return Lanes(vaddq_f64(x.v_, y.v_)); }
    friend Lanes operator-(Lanes x, Lanes y) { return Lanes(vsubq_f64(x.v_, y.v_)); }
    friend Lanes operator*(Lanes x, Lanes y) { return Lanes(vmulq_f64(x.v_, y.v_)); }
    friend Lanes operator/(Lanes x, Lanes y) { return Lanes(vdivq_f64(x.v_, y.v_)); }
    friend Lanes sqrt(Lanes x) { return Lanes(vsqrtq_f64(x.v_)); }
#else
    friend Lanes operator+(Lanes x, Lanes y) {
        return {x.v_[0] + y.v_[0], x.v_[1] + y.v_[1]};
    }
    friend Lanes operator-(Lanes x, Lanes y) {
        return {x.v_[0] - y.v_[0], x.v_[1] - y.v_[1]};
    }
    friend Lanes operator*(Lanes x, Lanes y) {
        return {x.v_[0] * y.v_[0], x.v_[1] * y.v_[1]};
    }
    friend Lanes operator/(Lanes x, Lanes y) {
        return {x.v_[0] / y.v_[0], x.v_[1] / y.v_[1]};
    }
    friend Lanes sqrt(Lanes x) { return {std::sqrt(x.v_[0]), std::sqrt(x.v_[1])}; }
#endif

private:
#if VARNELO_LANES_SSE2
    using Vector = __m128d;
    static Vector make(double first, double second) { return _mm_set_pd(second, first); }
#elif VARNELO_LANES_NEON
    using Vector = float64x2_t;
    static Vector make(double first, double second) {
        return vsetq_lane_f64(second, vdupq_n_f64(first), 1);
    }
#else
    struct Vector {
        double lane[2];
        double operator[](int i) const { return lane[i]; }
    };
    static Vector make(double first, double second) { return {{first, second}}; }
#endif
    explicit Lanes(Vector v) : v_(v) {}

    Vector v_;
};

}  // namespace varnelo
