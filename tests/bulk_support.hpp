// SPDX-License-Identifier: MIT
// Shared by the bulk tests: random inputs and the per-call reference values.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support.hpp"
#include "varnelo_bulk.h"

namespace test {

// Records as hosts make them, or with arbitrary ink bits (NaN, infinities).
inline std::vector<ColorFeature> records(Random& rnd, std::size_t n, bool wild) {
    std::vector<ColorFeature> v(n);
    for (ColorFeature& f : v) {
        f = record(rnd.colour(), rnd.next() % 2 != 0, rnd.byte());
        if (wild && rnd.next() % 4 == 0) {
            float* ink[4] = {&f.c, &f.m, &f.y, &f.k};
            *ink[rnd.next() % 4] =
                fromBits(rnd.next() % 3 == 0 ? 0x7FC00000u : rnd.next());
        }
    }
    return v;
}

inline AltColorList randomList(Random& rnd, unsigned count) {
    AltColorList l = list({});
    for (PackedColor& c : l.colors) c = rnd.next();
    l.count = static_cast<std::uint8_t>(count);
    return l;
}

// The per-call value of one pair, as varnelo_compare_* must give it.
inline float perCall(int measure, std::int32_t type, const ColorFeature& a,
                     const ColorFeature& b, const AltColorList* alts,
                     float* ratio = nullptr) {
    switch (measure) {
        case VARNELO_MEASURE_RGB:
            return cmp_featLv2(&a, &b, alts);
        case VARNELO_MEASURE_LINE:
            return cmp_featLv3PointToLine(&a, &b, alts);
        default: {
            float r;
            const float s = Cmp_FeatLv3CMYK(&a, &b, alts, type, &r);
            if (ratio != nullptr) *ratio = r;
            return s;
        }
    }
}

// Rows of bytes at a stride, the rest filled with noise.
inline std::vector<std::uint8_t> rgbRows(Random& rnd, std::size_t n, std::size_t stride) {
    std::vector<std::uint8_t> v(n * (stride == 0 ? 1 : stride) + 3);
    for (auto& x : v) x = rnd.byte();
    return v;
}

inline ColorFeature fromRow(const std::uint8_t* row, std::int32_t clamp) {
    ColorFeature f;
    std::memset(&f, 0, sizeof f);
    Rgb2Cmyk_Max(row[0], row[1], row[2], &f, clamp);
    return f;
}

}  // namespace test
