// Pairs without a list, a chunk at a time: the fields a measure reads are
// first gathered from the rows into small arrays, and the values are then
// computed in a loop free of calls and branches, which the compiler
// vectorises (two or more square roots and divisions at once, each one the
// same IEEE operation as alone, so the same bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pair.hpp"
#include "rows.hpp"
#include "varnelo_bulk.h"

namespace varnelo::bulk {

struct Chunk {
    static constexpr std::size_t kSize = 64;
    struct Side {
        std::uint8_t red[kSize], green[kSize], blue[kSize];
        float c[kSize], m[kSize], y[kSize], k[kSize];

        // From a record in memory: the colour bytes, and the inks if asked.
        void fromRecord(std::size_t j, const unsigned char* p, bool withInks) {
            red[j] = p[offsetof(ColorFeature, red)];
            green[j] = p[offsetof(ColorFeature, green)];
            blue[j] = p[offsetof(ColorFeature, blue)];
            if (!withInks) return;
            float u[4];
            std::memcpy(u, p + offsetof(ColorFeature, c), sizeof u);
            c[j] = u[0];
            m[j] = u[1];
            y[j] = u[2];
            k[j] = u[3];
        }
        // From an RGB row, converted as Rgb2Cmyk_Max converts it.
        void fromRgb(std::size_t j, const unsigned char* p, bool withInks, bool clamp) {
            red[j] = p[0];
            green[j] = p[1];
            blue[j] = p[2];
            if (!withInks) return;
            const Inks u = rowInks(p, clamp);
            c[j] = u.c;
            m[j] = u.m;
            y[j] = u.y;
            k[j] = u.k;
        }
        ColorFeature colour(std::size_t j) const {
            ColorFeature f{};
            f.red = red[j];
            f.green = green[j];
            f.blue = blue[j];
            return f;
        }
        ColorFeature record(std::size_t j) const {
            ColorFeature f = colour(j);
            f.c = c[j];
            f.m = m[j];
            f.y = y[j];
            f.k = k[j];
            return f;
        }
    };
    Side a, b;
};

// out[j] for j < n, and ratios[j] for scores: the measure's values for a
// chunk without a list.  compareType, for scores: 0, 1, 4, or any other (the
// ratio).
void chunkValues(int measure, std::int32_t compareType, const Chunk& x, std::size_t n,
                 float* out, float* ratios);

}  // namespace varnelo::bulk
