// SPDX-License-Identifier: MIT
// Nearest-colour search equals a brute-force search over the per-call
// values: best first, ties to the lower palette index, NaN scores last.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "bulk_support.hpp"

using test::bits;

namespace {

struct Found {
    std::vector<std::size_t> indices;
    std::vector<float> values;
};

// A stable sort of every palette colour by the ranking.
Found bruteForce(int measure, std::int32_t type, const std::vector<ColorFeature>& queries,
                 const std::vector<ColorFeature>& palette, const AltColorList* alts,
                 std::size_t k) {
    Found f;
    std::vector<float> v(palette.size());
    std::vector<std::size_t> order(palette.size());
    for (const ColorFeature& q : queries) {
        for (std::size_t j = 0; j < palette.size(); ++j)
            v[j] = test::perCall(measure, type, q, palette[j], alts);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            const float a = v[x], b = v[y];
            if (b != b) return a == a;
            if (a != a) return false;
            return measure == VARNELO_MEASURE_SCORE ? a > b : a < b;
        });
        for (std::size_t j = 0; j < k; ++j) {
            f.indices.push_back(order[j]);
            f.values.push_back(v[order[j]]);
        }
    }
    return f;
}

void expectSame(const Found& want, const std::vector<std::size_t>& indices,
                const std::vector<float>& values, const char* what) {
    ASSERT_EQ(want.indices.size(), indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        ASSERT_EQ(want.indices[i], indices[i]) << what << " entry " << i;
        ASSERT_EQ(bits(want.values[i]), bits(values[i])) << what << " entry " << i;
    }
}

// A palette with repeated colours (exact ties) and near ties, records with
// NaN inks; every measure, with and without a list, k from 1 to the palette.
TEST(BulkNearest, RecordsEqualBruteForce) {
    test::Random rnd{21};
    auto palette = test::records(rnd, 300, true);
    for (std::size_t j = 0; j < 40; ++j)
        palette[rnd.next() % 300] = palette[rnd.next() % 300];
    const auto queries = test::records(rnd, 23, true);
    const AltColorList alts = test::randomList(rnd, 6);
    struct Case {
        int measure;
        std::int32_t type;
    };
    for (Case c :
         {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{2, 1}, Case{2, 4}, Case{2, 7}})
        for (const AltColorList* list :
             {static_cast<const AltColorList*>(nullptr), &alts})
            for (std::size_t k : {std::size_t{1}, std::size_t{5}, std::size_t{300}}) {
                std::vector<std::size_t> indices(queries.size() * k);
                std::vector<float> values(queries.size() * k);
                ASSERT_EQ(varnelo_nearest_records(
                              c.measure, c.type, queries.data(), sizeof(ColorFeature),
                              queries.size(), palette.data(), sizeof(ColorFeature),
                              palette.size(), list, k, indices.data(), values.data(), 1),
                          VARNELO_OK);
                expectSame(bruteForce(c.measure, c.type, queries, palette, list, k),
                           indices, values, "records");
            }
}

// RGB rows, the colour distance's own search included: a palette of few
// distinct colours ties often.
TEST(BulkNearest, RgbRowsEqualBruteForce) {
    test::Random rnd{22};
    const std::size_t m = 1000, q = 50;
    std::vector<std::uint8_t> palette(4 * m), queries(3 * q);
    for (auto& x : palette) x = static_cast<std::uint8_t>(rnd.next() % 4 * 60);
    for (auto& x : queries) x = rnd.byte();
    std::vector<ColorFeature> p, qs;
    for (std::size_t j = 0; j < m; ++j) p.push_back(test::fromRow(&palette[4 * j], 1));
    for (std::size_t i = 0; i < q; ++i) qs.push_back(test::fromRow(&queries[3 * i], 1));
    for (int measure : {0, 1, 2})
        for (std::size_t k : {std::size_t{1}, std::size_t{3}, std::size_t{70}}) {
            std::vector<std::size_t> indices(q * k);
            std::vector<float> values(q * k);
            ASSERT_EQ(
                varnelo_nearest_rgb(measure, 0, queries.data(), 3, q, palette.data(), 4,
                                    m, 1, nullptr, k, indices.data(), values.data(), 1),
                VARNELO_OK);
            expectSame(bruteForce(measure, 0, qs, p, nullptr, k), indices, values, "rgb");
        }
}

TEST(BulkNearest, ResultsDoNotDependOnTheThreadCount) {
    test::Random rnd{23};
    const std::size_t m = 3000, q = 700, k = 4;
    const auto palette = test::rgbRows(rnd, m, 3), queries = test::rgbRows(rnd, q, 3);
    for (int measure : {0, 1, 2}) {
        std::vector<std::size_t> firstIndices;
        std::vector<float> firstValues;
        for (unsigned threads : {1u, 2u, 7u, 0u}) {
            std::vector<std::size_t> indices(q * k);
            std::vector<float> values(q * k);
            ASSERT_EQ(varnelo_nearest_rgb(measure, 1, queries.data(), 3, q,
                                          palette.data(), 3, m, 1, nullptr, k,
                                          indices.data(), values.data(), threads),
                      VARNELO_OK);
            if (threads == 1) {
                firstIndices = indices;
                firstValues = values;
            }
            ASSERT_EQ(indices, firstIndices)
                << "measure " << measure << " threads " << threads;
            ASSERT_EQ(std::memcmp(values.data(), firstValues.data(), values.size() * 4),
                      0);
        }
    }
}

}  // namespace
