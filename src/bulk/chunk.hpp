// SPDX-License-Identifier: MIT
// Pairs without a list, a chunk at a time: each row's colour bytes (and, for
// scores from records, its inks) are first copied into small arrays, and the
// values are then computed in loops free of calls, branches and table
// lookups, which the compiler vectorises (several square roots and divisions
// at once, each one the same IEEE operation as alone, so the same bits).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "varnelo_bulk.h"

namespace varnelo::bulk {

// Where a colour word holds each channel: the shift of its byte.
struct Layout {
    unsigned red, green, blue;
};
// A record's bytes 20 to 23: blue, green, red, then a byte of the host's.
inline constexpr Layout kRecordLayout{16, 8, 0};
// An RGB row's bytes, and whatever follows them.
inline constexpr Layout kRowLayout{0, 8, 16};

// Four bytes as a little-endian word, at any alignment.
inline std::uint32_t littleWord(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    return w;
}

// Three bytes as the first three of a little-endian word, the last one 0.
inline std::uint32_t rowWord(const unsigned char* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16;
}

struct Chunk {
    static constexpr std::size_t kSize = 256;
    struct Side {
        std::uint32_t colour[kSize];
        float c[kSize], m[kSize], y[kSize], k[kSize];
        // From a record in memory: the colour bytes, and the inks if asked.
        void fromRecord(std::size_t j, const unsigned char* p, bool withInks) {
            colour[j] = littleWord(p + offsetof(ColorFeature, blue));
            if (!withInks) return;
            float u[4];
            std::memcpy(u, p + offsetof(ColorFeature, c), sizeof u);
            c[j] = u[0];
            m[j] = u[1];
            y[j] = u[2];
            k[j] = u[3];
        }
    };
    Side a, b;
};

// n RGB rows from rows, at stride bytes, into side's colours.
void fillRows(Chunk::Side& side, const unsigned char* rows, std::size_t stride,
              std::size_t n);

// RGB distances of pairs of packed rows (stride 3), read in place where the
// processor has a form for it: how many of the first n it wrote, the rest
// left to the chunks.
std::size_t packedRgbDistances(const unsigned char* a, const unsigned char* b,
                               std::size_t n, float* out);

// What a chunk's values are.
struct Task {
    int measure;
    std::int32_t compareType;  // for scores: 0, 1, 4, or any other (the ratio)
    Layout layout;
    bool convert;  // scores: the inks converted from the colours, not read
    bool clamp;    // and raised to the conversion's floor
};

// out[j] for j < n, and ratios[j] for scores: the values of the chunk's
// pairs, none with a list.  A conversion leaves its inks in x.
void chunkValues(const Task& task, Chunk& x, std::size_t n, float* out, float* ratios);

}  // namespace varnelo::bulk
