// SPDX-License-Identifier: MIT
// varnelo diff's percentiles, found by counting, are the nearest-rank values
// of a sort, bit for bit, whatever the values' shape (each shape takes its
// own way through the counting) and however the rows are split.
#include "stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "pool.hpp"

namespace {

using varnelo::diff::Stats;

struct Shape {
    const char* name;
    std::function<float(std::mt19937&)> draw;
};

float uniform(std::mt19937& r, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(r);
}

// Few distinct values, some a unit in the last place apart, most of them
// small: what a distance between 8-bit colours gives.
float fewKeys(std::mt19937& r) {
    static const float kValues[] = {
        0.0f,
        1.0f / 255,
        std::nextafter(1.0f / 255, 1.0f),
        std::nextafter(std::nextafter(1.0f / 255, 1.0f), 1.0f),
        std::sqrt(2.0f) / 255,
        2.0f / 255,
        0.0533390976f};
    const auto k = static_cast<unsigned>(r() % 100);
    return kValues[k < 30   ? 0
                   : k < 60 ? 1
                   : k < 70 ? 2
                   : k < 80 ? 3
                   : k < 90 ? 4
                            : 5 + k % 2];
}

const Shape kShapes[] = {
    {"one value", [](std::mt19937&) { return 0.25f; }},
    {"few keys", fewKeys},
    {"spread wide", [](std::mt19937& r) { return uniform(r, 0, 1); }},
    // Many keys under a few prefixes: every value under the percentiles'.
    {"many keys close together", [](std::mt19937& r) { return uniform(r, 0.5f, 0.51f); }},
    {"few keys and a wide tail",
     [](std::mt19937& r) { return r() % 10 < 8 ? fewKeys(r) : uniform(r, 0, 1); }},
    // The least value 0 of either sign, +0 first: -0 orders below it.
    {"zeros of both signs and positives",
     [](std::mt19937& r) {
         const auto k = static_cast<unsigned>(r() % 8);
         return k < 3 ? 0.0f : k == 3 ? -0.0f : uniform(r, 0, 1);
     }},
    {"zeros, negatives and NaN",
     [](std::mt19937& r) {
         const auto k = static_cast<unsigned>(r() % 20);
         return k == 0 ? NAN : k < 8 ? 0.0f : k < 9 ? -0.0f : uniform(r, -2, 2);
     }},
};

float nearestRank(std::vector<float> values, unsigned tenths) {
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](float v) { return std::isnan(v); }),
                 values.end());
    // -0 before +0, as the order of the keys has them.
    std::sort(values.begin(), values.end(), [](float a, float b) {
        return a < b || (a == b && std::signbit(a) && !std::signbit(b));
    });
    const std::size_t n = values.size();
    return values[std::max<std::size_t>(1, (tenths * n + 999) / 1000) - 1];
}

std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// A large image's, past one block a thread, then a small image's: counted in
// the order tables, and sorted; the small one counted in the tables too.
struct Size {
    std::uint32_t width, rows;
    std::uint64_t told;  // the pixels Stats is told to expect
};
const Size kSizes[] = {
    {1000, 300, 300000}, {60, 50, 3000}, {60, 50, Stats::kSortedPixels + 1}};

TEST(Stats, PercentilesAreTheSortsWhateverTheShapeSizeAndSplit) {
    varnelo::Pool::instance(4);
    for (const auto& [width, rows, told] : kSizes)
        for (const Shape& shape : kShapes) {
            const std::vector<std::uint8_t> pixels(width * 3);
            std::mt19937 random(7);
            std::vector<float> values(std::size_t{width} * rows);
            // Runs of one value too, which are counted at once.
            for (std::size_t i = 0; i < values.size();) {
                const float v = shape.draw(random);
                for (std::size_t k = random() % 4 == 0 ? 9 : 1;
                     k > 0 && i < values.size(); --k)
                    values[i++] = v;
            }
            for (unsigned threads : {1u, 3u}) {
                Stats stats(true, std::nullopt, told);
                if (threads == 1) {
                    for (std::uint32_t y = 0; y < rows; ++y)
                        stats.addRow(&values[std::size_t{y} * width], y, width,
                                     pixels.data(), 3, pixels.data(), 3);
                } else {
                    const std::vector<std::uint8_t> bands(values.size() * 3);
                    ASSERT_TRUE(stats.addRows(values.data(), 0, rows, width, bands.data(),
                                              3, bands.data(), 3, threads, nullptr));
                }
                stats.finish(values.data(), values.size(), threads);
                for (const auto& p : stats.percentiles)
                    EXPECT_EQ(bits(p.value), bits(nearestRank(values, p.tenths)))
                        << shape.name << ", " << p.name << ", " << threads << " threads, "
                        << width << " x " << rows << ", told " << told;
            }
        }
}

}  // namespace
