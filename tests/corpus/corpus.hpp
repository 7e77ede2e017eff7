// SPDX-License-Identifier: MIT
// The golden corpus: a deterministic set of inputs for every export.  Case i
// is derived from the seed and i alone, with integer arithmetic only, so every
// platform builds the same bytes.  Floats are made from bit patterns and never
// pass through a float register here (32-bit x86 would quiet a signalling NaN
// on the way).  Where C++ leaves the order of evaluation open (function
// arguments, operands) every draw is a statement of its own: compilers differ
// in that order, and so would the cases.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "varnelo.h"

namespace corpus {

inline constexpr std::uint64_t kSeed = 0x5EED'C0105'0001ULL;
inline constexpr std::uint32_t kCases = 200'000;

// splitmix64: small, portable, and good enough to spread the cases.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint32_t bits() { return static_cast<std::uint32_t>(next() >> 32); }
    // Uniform in [0, n), n > 0.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>((std::uint64_t{bits()} * n) >> 32);
    }
    std::uint32_t range(std::uint32_t lo, std::uint32_t hi) {
        return lo + below(hi - lo + 1);
    }
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&table)[N]) {
        return table[below(static_cast<std::uint32_t>(N))];
    }
};

struct Rgb {
    std::uint8_t r, g, b;
};

// Everything one case feeds to the exports.
struct Case {
    // Rgb2Cmyk_Max: channel arguments (maybe wider than 8 bits), a non-zero
    // clamp and the bytes the record holds before the call.
    std::uint32_t wide[3];
    std::int32_t clamp;
    std::uint8_t prefill[sizeof(ColorFeature)];
    // The comparisons.  convert: 0 keeps the record as generated, 1 and 2 fill
    // its inks and colour bytes with Rgb2Cmyk_Max (clamp 0 or 1) first.
    ColorFeature a, b;
    std::uint8_t convertA, convertB;
    bool hasList;
    AltColorList list;
    std::int32_t compareType;
    std::uint32_t gray, refDensity;  // bit patterns
};

// n * 2^-shift as float bits, exactly; n < 2^24, result a normal number.
constexpr std::uint32_t exactFloat(std::uint32_t n, int shift) {
    if (n == 0) return 0;
    const int e = 31 - std::countl_zero(n);
    const std::uint32_t mantissa = (n << (23 - e)) & 0x7FFFFFu;
    return static_cast<std::uint32_t>(127 + e - shift) << 23 | mantissa;
}

inline constexpr std::uint32_t kSpecialFloats[] = {
    0x00000000, 0x80000000,              // +0, -0
    0x3F800000, 0xBF800000, 0x3F000000,  // 1, -1, 0.5
    0x3F7FFFFF, 0x3F800001, 0x40000000,  // around 1, 2
    0x42C80000, 0x437F0000, 0x43800000,  // 100, 255, 256
    0x3B83126F, 0x3B83126E, 0x3B831270,  // conversion floor and neighbours
    0x3C23D70A, 0x3C23D709, 0x3C23D70B,  // ratio floor and neighbours
    0x3B808081, 0xB37E0000, 0xB37E0001,  // 1/255, about white's k
    0x00000001, 0x007FFFFF, 0x00800000,  // denormals, smallest normal
    0x80000001, 0x807FFFFF, 0x80800000,  // negative ones
    0x7F7FFFFF, 0xFF7FFFFF,              // largest finite
    0x7F800000, 0xFF800000,              // infinities
    0x7FC00000, 0xFFC00000, 0x7FC12345,  // quiet NaNs
    0x7F800001, 0xFFA00000, 0x7FB00F00,  // signalling NaNs
    0x3E800000, 0xBE800000, 0x3F400000,  // 0.25, -0.25, 0.75
};

// n * 2^-shift for n and shift drawn in that order (function arguments would
// be drawn in an order that differs between compilers).
inline std::uint32_t randomExact(Rng& r, std::uint32_t lo, std::uint32_t hi, int shiftLo,
                                 int shiftHi) {
    const std::uint32_t n = r.range(lo, hi);
    const int shift =
        shiftLo +
        static_cast<int>(r.below(static_cast<std::uint32_t>(shiftHi - shiftLo + 1)));
    return exactFloat(n, shift);
}

// An ink fraction: mostly within 0 to 1, often a value the arithmetic cares
// about, sometimes any bit pattern at all.
inline std::uint32_t fraction(Rng& r) {
    switch (r.below(10)) {
        case 0:
        case 1:
            return r.pick(kSpecialFloats);
        case 2:
            return r.bits();
        case 3: {  // near one of the floors, a few steps away
            const std::uint32_t base = r.percent(50) ? 0x3B83126Fu : 0x3C23D70Au;
            return base + r.range(0, 8) - 4;
        }
        case 4:  // tiny fractions
            return randomExact(r, 1, 0xFFFFFF, 24, 40);
        default:  // uniform in [0, 1) on a 2^-24 grid
            return exactFloat(r.below(1u << 24), 24);
    }
}

inline Rgb colour(Rng& r) {
    const auto byte = [&] { return static_cast<std::uint8_t>(r.below(256)); };
    switch (r.below(16)) {
        case 0:
            return {0, 0, 0};
        case 1:
            return {255, 255, 255};
        case 2: {
            const std::uint8_t v = byte();
            return {v, v, v};
        }
        case 3: {  // primaries and secondaries, full or not
            const std::uint8_t v = r.percent(50) ? 255 : byte();
            const std::uint32_t mask = r.range(1, 6);
            return {static_cast<std::uint8_t>(mask & 4 ? v : 0),
                    static_cast<std::uint8_t>(mask & 2 ? v : 0),
                    static_cast<std::uint8_t>(mask & 1 ? v : 0)};
        }
        case 4: {  // one channel only
            Rgb c{0, 0, 0};
            const std::uint8_t v = byte();
            (r.below(3) == 0 ? c.r : r.percent(50) ? c.g : c.b) = v;
            return c;
        }
        case 5: {  // channels at the ends of the range
            const std::uint8_t ends[] = {0, 1, 2, 127, 128, 253, 254, 255};
            return {r.pick(ends), r.pick(ends), r.pick(ends)};
        }
        default:
            return {byte(), byte(), byte()};
    }
}

// Two colours that lie on one line through black: k1 and k2 times a base.
inline void proportional(Rng& r, Rgb& a, Rgb& b) {
    const std::uint32_t k1 = r.range(1, 16), k2 = r.range(1, 16);
    const std::uint32_t limit = 255 / (k1 > k2 ? k1 : k2);
    const std::uint32_t base[3] = {r.range(0, limit), r.range(0, limit),
                                   r.range(0, limit)};
    a = {static_cast<std::uint8_t>(base[0] * k1), static_cast<std::uint8_t>(base[1] * k1),
         static_cast<std::uint8_t>(base[2] * k1)};
    b = {static_cast<std::uint8_t>(base[0] * k2), static_cast<std::uint8_t>(base[1] * k2),
         static_cast<std::uint8_t>(base[2] * k2)};
}

inline std::uint8_t nudge(Rng& r, std::uint8_t v) {
    const int d = static_cast<int>(r.range(0, 6)) - 3;
    const int x = v + d;
    return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

inline PackedColor pack(Rgb c, std::uint32_t low) {
    return varnelo_pack(c.r, c.g, c.b) | (low & 0xFFu);
}

inline void randomBytes(Rng& r, void* p, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(r.bits());
}

inline void setFloat(float& f, std::uint32_t bits) { std::memcpy(&f, &bits, sizeof f); }

inline void setColour(ColorFeature& f, Rgb c) {
    f.red = c.r;
    f.green = c.g;
    f.blue = c.b;
}

inline void setInks(Rng& r, ColorFeature& f) {
    setFloat(f.c, fraction(r));
    setFloat(f.m, fraction(r));
    setFloat(f.y, fraction(r));
    setFloat(f.k, fraction(r));
}

inline std::uint32_t grayLevel(Rng& r) {
    switch (r.below(20)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return exactFloat(r.below(256), 0);
        case 8:
        case 9:
        case 10:
        case 11: {  // non-integers below 256
            const int shift = static_cast<int>(r.range(1, 16));
            return exactFloat(r.below(256u << shift), shift);
        }
        case 12:
        case 13: {  // an integer level one step up or down
            const std::uint32_t level = exactFloat(r.range(1, 255), 0);
            return r.percent(50) ? level + 1 : level - 1;
        }
        case 14:
        case 15:
        case 16:
            return r.pick(kSpecialFloats);
        case 17:
            return 0x80000000u | exactFloat(r.range(1, 0xFFFFFF), 16);  // negative
        case 18:
            return randomExact(r, 256, 0xFFFFFF, 0, 8);
        default:
            return r.bits();
    }
}

inline std::uint32_t reference(Rng& r) {
    switch (r.below(20)) {
        case 0:
            return 0x00000000;
        case 1:
            return 0x80000000;
        case 2:
        case 3:  // negative
            return 0x80000000u | randomExact(r, 1, 0xFFFFFF, 16, 30);
        case 4:  // denormal
        {
            const std::uint32_t denormal = r.range(1, 0x7FFFFF);
            return denormal | (r.percent(25) ? 0x80000000u : 0u);
        }
        case 5:  // tiny normal
            return randomExact(r, 1, 0xFFFFFF, 40, 120);
        case 6:
        case 7:
        case 8:
            return r.pick(kSpecialFloats);
        case 9:
            return r.bits();
        default:  // (0, 1]
            return exactFloat(r.range(1, 1u << 23), 23);
    }
}

inline std::int32_t compareType(Rng& r) {
    static constexpr std::int32_t kOthers[] = {
        2, 3, 5, 6, -1, -4, 7, 256, 257, 260, 0x10004, INT32_MIN, INT32_MAX};
    switch (r.below(8)) {
        case 0:
        case 1:
            return 0;
        case 2:
        case 3:
            return 1;
        case 4:
        case 5:
            return 4;
        case 6:
            return r.pick(kOthers);
        default:
            return static_cast<std::int32_t>(r.bits());
    }
}

inline AltColorList alternatives(Rng& r, Rgb a, Rgb b) {
    AltColorList l;
    randomBytes(r, &l, sizeof l);
    const std::uint32_t kind = r.below(20);
    std::uint32_t count;
    if (kind < 2) {
        count = 0;
    } else if (kind < 16) {
        count = r.range(1, VARNELO_MAX_ALTERNATIVES);
    } else {
        constexpr std::uint8_t kOver = VARNELO_MAX_ALTERNATIVES + 1;
        static constexpr std::uint8_t kLarge[] = {kOver, kOver + 1, 100, 128,
                                                  200,   254,       255};
        count = r.percent(50) ? r.pick(kLarge) : r.range(kOver, 255);
    }
    l.count = static_cast<std::uint8_t>(count);
    for (PackedColor& c : l.colors) {
        const std::uint32_t low = r.bits();
        switch (r.below(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
                c = r.bits();
                break;
            case 4:
            case 5:
                c = pack(colour(r), low);
                break;
            case 6:
                c = pack(b, low);
                break;
            case 7: {
                Rgb x, y;
                proportional(r, x, y);
                c = pack(r.percent(50) ? x : y, low);
                break;
            }
            case 8:
                c = pack({nudge(r, b.r), nudge(r, b.g), nudge(r, b.b)}, low);
                break;
            default:
                c = pack(a, low);
                break;
        }
    }
    return l;
}

inline Case make(std::uint32_t index) {
    Rng r{kSeed ^ (std::uint64_t{index} * 0xD1B54A32D192ED03ULL)};
    r.next();
    Case k;

    // The conversion.
    const Rgb rgb = colour(r);
    const std::uint8_t channels[3] = {rgb.r, rgb.g, rgb.b};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t high = r.percent(50) ? r.bits() << 8 : r.below(4) << 8;
        k.wide[i] = channels[i] | high;
    }
    static constexpr std::int32_t kClamps[] = {1,  1,     1,         2,
                                               -1, 0x100, INT32_MIN, INT32_MAX};
    k.clamp = r.percent(75) ? r.pick(kClamps) : static_cast<std::int32_t>(r.bits() | 1u);
    randomBytes(r, k.prefill, sizeof k.prefill);

    // The two colours of a comparison.
    Rgb ca = colour(r), cb;
    switch (r.below(10)) {
        case 0:
            cb = ca;
            break;
        case 1:
        case 2:
            proportional(r, ca, cb);
            break;
        case 3:
            cb = {nudge(r, ca.r), nudge(r, ca.g), nudge(r, ca.b)};
            break;
        default:
            cb = colour(r);
            break;
    }
    randomBytes(r, &k.a, sizeof k.a);
    randomBytes(r, &k.b, sizeof k.b);
    setColour(k.a, ca);
    setColour(k.b, cb);
    // Records as hosts make them, or with arbitrary ink fractions.
    k.convertA = static_cast<std::uint8_t>(r.percent(55) ? r.range(1, 2) : 0);
    k.convertB = static_cast<std::uint8_t>(r.percent(55) ? r.range(1, 2) : 0);
    setInks(r, k.a);
    setInks(r, k.b);
    if (r.percent(10)) {  // B's inks copy A's, maybe all of them
        std::memcpy(&k.b, &k.a, 4 * sizeof(float));  // c, m, y, k
        if (r.percent(50)) {
            float* inks[4] = {&k.b.c, &k.b.m, &k.b.y, &k.b.k};
            float* ink = inks[r.below(4)];
            setFloat(*ink, fraction(r));
        }
        k.convertB = 0;
    }

    k.hasList = !r.percent(10);
    k.list = alternatives(r, ca, cb);
    k.compareType = compareType(r);
    k.gray = grayLevel(r);
    k.refDensity = reference(r);
    return k;
}

}  // namespace corpus
