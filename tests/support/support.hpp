// SPDX-License-Identifier: MIT
// Small helpers shared by the tests, the benchmarks and the fuzzer.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "varnelo.h"

namespace test {

inline std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float fromBits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

struct Rgb {
    unsigned r, g, b;
};

inline ColorFeature record(Rgb c, bool clamp = true, unsigned char fill = 0) {
    ColorFeature f;
    std::memset(&f, fill, sizeof f);
    Rgb2Cmyk_Max(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                 static_cast<std::uint8_t>(c.b), &f, clamp ? 1 : 0);
    return f;
}

// low fills the 8 bits that the comparisons ignore.
inline PackedColor pack(Rgb c, unsigned low = 0) {
    return varnelo_pack(c.r, c.g, c.b) | (low & 0xFFu);
}

inline AltColorList list(std::initializer_list<PackedColor> colors) {
    AltColorList l;
    std::memset(&l, 0, sizeof l);
    for (PackedColor c : colors) l.colors[l.count++] = c;
    return l;
}

// Deterministic generator for property tests (xorshift64*).
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
    // A list count within the limit, or one above it (read as the limit).
    std::uint8_t countWithin() {
        return static_cast<std::uint8_t>(next() % (VARNELO_MAX_ALTERNATIVES + 1));
    }
    std::uint8_t countAbove() {
        return static_cast<std::uint8_t>(VARNELO_MAX_ALTERNATIVES + 1 +
                                         next() % (255 - VARNELO_MAX_ALTERNATIVES));
    }
    Rgb colour() { return {next() & 0xFFu, next() & 0xFFu, next() & 0xFFu}; }
};

}  // namespace test
