// SPDX-License-Identifier: MIT
// The benchmark's fixed inputs: random colours converted with the floor, as a
// host would prepare them, and lists of random alternatives.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support.hpp"
#include "varnelo.h"

namespace bench {

using test::Random;

inline ColorFeature converted(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return test::record({r, g, b});
}

// The list counts every case is run with; 0 stands for no list.
inline constexpr std::array<unsigned, 4> kCounts = {0, 1, 8, VARNELO_MAX_ALTERNATIVES};

struct Inputs {
    static constexpr unsigned kPairs = 256;  // a power of two
    std::vector<ColorFeature> a, b;
    std::vector<std::array<std::uint8_t, 3>> rgbA, rgbB;
    // lists[j][i]: the i-th list with count kCounts[j]; the same colours for
    // every count.
    std::array<std::vector<AltColorList>, kCounts.size()> lists;

    Inputs() {
        Random rnd{0x7A2E11u};
        for (unsigned i = 0; i < kPairs; ++i) {
            rgbA.push_back({rnd.byte(), rnd.byte(), rnd.byte()});
            rgbB.push_back({rnd.byte(), rnd.byte(), rnd.byte()});
            a.push_back(converted(rgbA[i][0], rgbA[i][1], rgbA[i][2]));
            b.push_back(converted(rgbB[i][0], rgbB[i][1], rgbB[i][2]));
        }
        std::vector<AltColorList> full(kPairs);
        for (AltColorList& l : full) {
            std::memset(&l, 0, sizeof l);
            for (PackedColor& c : l.colors) c = rnd.next();
        }
        for (std::size_t j = 0; j < kCounts.size(); ++j) {
            lists[j] = full;
            for (AltColorList& l : lists[j])
                l.count = static_cast<std::uint8_t>(kCounts[j]);
        }
    }

    const AltColorList* list(std::size_t countIndex, unsigned i) const {
        return kCounts[countIndex] == 0 ? nullptr : &lists[countIndex][i];
    }
};

}  // namespace bench
