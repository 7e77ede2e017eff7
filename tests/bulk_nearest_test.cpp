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

// Checks the nearest-colour search over rows, records and a kept palette against bruteForce, which
// measures each query against the whole palette with the per-call function and sorts. Results are
// flat arrays in which the k best of query i start at i * k, best first. expectSame compares the
// two sides entry by entry, the index exactly and the value by its bits. Most tests differ only in
// the palettes and queries they build, chosen for ties, NaN values, repeated colours or size. One
// test compares thread settings with each other instead, and the last covers the arguments of the
// kept palette.
struct Found {
    std::vector<std::size_t> indices;
    std::vector<float> values;
};

// A stable sort of every palette colour by the ranking.
Found bruteForce(int measure, std::int32_t type, const std::vector<ColorFeature>& queries,
                 const std::vector<ColorFeature>& palette, const AltColorList* alts,
                 std::size_t k) {
    Found f;
    // v is indexed by palette index and stays in place; only order is sorted.
    std::vector<float> v(palette.size());
    std::vector<std::size_t> order(palette.size());
    for (const ColorFeature& q : queries) {
        for (std::size_t j = 0; j < palette.size(); ++j)
            v[j] = test::perCall(measure, type, q, palette[j], alts);
        // Starting again from 0, 1, 2 and so on for each query is what sends ties to the lower
        // index, because the stable sort keeps equal entries in their starting order. Distances
        // {2, 1, 1} give the order 1, 2, 0.
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            const float a = v[x], b = v[y];
            // x != x holds only for NaN. A number goes before a NaN, a NaN never goes before a
            // number, and two NaNs count as equal and stay in index order. Without these two lines
            // NaN would compare as equal to every number, which breaks the consistent ordering
            // std::stable_sort requires.
            if (b != b) return a == a;
            if (a != a) return false;
            // A higher score is better, while for the other two measures a smaller value is.
            return measure == VARNELO_MEASURE_SCORE ? a > b : a < b;
        });
        // k must not exceed the palette size, or order would be read past its end.
        for (std::size_t j = 0; j < k; ++j) {
            f.indices.push_back(order[j]);
            f.values.push_back(v[order[j]]);
        }
    }
    return f;
}

// Every measure; the score with each kind of compare type.
struct Case {
    int measure;
    std::int32_t type;
};
// Each pair is a measure and a compare type; the type changes only for measure 2, the score.
constexpr Case kCases[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 4}, {2, 7}};

void expectSame(const Found& want, const std::vector<std::size_t>& indices,
                const std::vector<float>& values, const char* what) {
    // The sizes come first so that the loop cannot index past the shorter array.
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
    // Up to 40 entries become copies of others, so equal colours sit at different indices and only
    // the index can order them.
    for (std::size_t j = 0; j < 40; ++j)
        palette[rnd.next() % 300] = palette[rnd.next() % 300];
    const auto queries = test::records(rnd, 23, true);
    const AltColorList alts = test::randomList(rnd, 6);
    for (Case c : kCases)
        for (const AltColorList* list :
             {static_cast<const AltColorList*>(nullptr), &alts})
            for (std::size_t k : {std::size_t{1}, std::size_t{5}, std::size_t{300}}) {
                // With k = 300 the whole ranking is returned, so the NaN entries at its end are
                // compared as well: 23 * 300 = 6900 results.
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
    // The bytes are 0, 60, 120 or 180, which allows 64 colours for 1000 entries, so repeats are
    // certain. The fourth byte of each row is filled too but is not part of the colour.
    for (auto& x : palette) x = static_cast<std::uint8_t>(rnd.next() % 4 * 60);
    for (auto& x : queries) x = rnd.byte();
    std::vector<ColorFeature> p, qs;
    // The steps of 4 and 3 bytes must match the strides passed to the search below.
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
            // The one-thread run is the reference, so 1 has to stay first in the list of settings.
            if (threads == 1) {
                firstIndices = indices;
                firstValues = values;
            }
            ASSERT_EQ(indices, firstIndices)
                << "measure " << measure << " threads " << threads;
            // Comparing bytes lets equal NaNs pass, which == on the vectors would not; 4 is the
            // size of a float.
            ASSERT_EQ(std::memcmp(values.data(), firstValues.data(), values.size() * 4),
                      0);
        }
    }
}

// Palettes an index could get wrong: random colours; five levels a channel,
// so exact ties, black, and greys that lie on one line through black; one
// colour many times over; a single colour.
std::vector<std::uint8_t> hardPalette(int kind, test::Random& rnd) {
    // Kind 3 is the palette of a single colour.
    const std::size_t n = kind == 3 ? 1 : 400;
    std::vector<std::uint8_t> rows(3 * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t& x = rows[3 * j + c];
            // Kind 1 draws from 0, 63, 126, 189 and 252. In kind 2 the test is on the row j and
            // not the channel, so every third row is (90, 90, 90) in full, 134 of the 400, and the
            // others are random.
            x = kind == 0   ? rnd.byte()
                : kind == 1 ? static_cast<std::uint8_t>(rnd.next() % 5 * 63)
                : kind == 2 ? static_cast<std::uint8_t>(j % 3 == 0 ? 90 : rnd.byte())
                            : rnd.byte();
        }
    return rows;
}

// Random queries, palette colours, black, white, a grey and a colour next
// to black.
std::vector<std::uint8_t> hardQueries(const std::vector<std::uint8_t>& palette,
                                      test::Random& rnd) {
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < 40 * 3; ++i) rows.push_back(rnd.byte());
    // Takes every 17th palette colour, which gives queries with an exact match: 24 of them from
    // 400 colours, and the one colour of a single-colour palette.
    for (std::size_t j = 0; j < palette.size(); j += 3 * 17)
        rows.insert(rows.end(), &palette[j], &palette[j + 3]);
    // Four rows of three: black, white, a middle grey and (1, 0, 0).
    for (int x : {0, 0, 0, 255, 255, 255, 128, 128, 128, 1, 0, 0})
        rows.push_back(static_cast<std::uint8_t>(x));
    return rows;
}

// Expects packed rows with nothing after the last one, since it walks the whole vector in steps of
// 3.
std::vector<ColorFeature> fromRows(const std::vector<std::uint8_t>& rows,
                                   std::int32_t clamp) {
    std::vector<ColorFeature> v;
    for (std::size_t j = 0; j < rows.size(); j += 3)
        v.push_back(test::fromRow(&rows[j], clamp));
    return v;
}

// The index, kept in a palette or built by the call, gives the brute-force
// results for every measure, with and without a list (holding black and a
// palette colour), k up to the palette, either clamp.
TEST(BulkNearest, IndexEqualsBruteForce) {
    test::Random rnd{24};
    AltColorList editable = test::randomList(rnd, 5);
    // A const view of the same list: &alts then has the same type as the null pointer beside it in
    // the loop below, and changes made through editable show through it.
    const AltColorList& alts = editable;
    editable.colors[1] = 0;
    for (int kind = 0; kind < 4; ++kind) {
        const auto palette = hardPalette(kind, rnd);
        const auto queries = hardQueries(palette, rnd);
        const std::size_t m = palette.size() / 3, q = queries.size() / 3;
        // Renewed for each palette, so the list holds a colour that is really in the palette being
        // searched.
        editable.colors[2] = test::pack({palette[0], palette[1], palette[2]});
        VarneloPalette* kept = nullptr;
        // Built once for each kind and searched by all its cases. No clamp is given here; it comes
        // with each search, so one kept palette must serve both settings.
        ASSERT_EQ(varnelo_palette_rgb(palette.data(), 3, m, &kept), VARNELO_OK);
        ASSERT_EQ(varnelo_palette_size(kept), m);
        for (Case c : kCases)
            for (const AltColorList* list :
                 {static_cast<const AltColorList*>(nullptr), &alts})
                for (std::size_t k : {std::size_t{1}, std::size_t{4}, m}) {
                    // Skips k = 4 for the single-colour palette, where it would be refused.
                    if (k > m) continue;
                    // Ties the clamp to k so that both settings are covered without another loop:
                    // 0 for k = 4, 1 otherwise.
                    const std::int32_t clamp = k == 4 ? 0 : 1;
                    // The expected side converts queries and palette with the clamp that the
                    // search is given.
                    const Found want =
                        bruteForce(c.measure, c.type, fromRows(queries, clamp),
                                   fromRows(palette, clamp), list, k);
                    std::vector<std::size_t> indices(q * k);
                    std::vector<float> values(q * k);
                    ASSERT_EQ(varnelo_palette_nearest(
                                  kept, c.measure, c.type, queries.data(), 3, q, clamp,
                                  list, k, indices.data(), values.data(), 3),
                              VARNELO_OK);
                    expectSame(want, indices, values, "kept palette");
                    ASSERT_EQ(varnelo_nearest_rgb(c.measure, c.type, queries.data(), 3, q,
                                                  palette.data(), 3, m, clamp, list, k,
                                                  indices.data(), values.data(), 2),
                              VARNELO_OK);
                    expectSame(want, indices, values, "palette of the call");
                }
        varnelo_palette_free(kept);
    }
}

// Records measured by their colours go through the index too, whatever
// their inks hold.
TEST(BulkNearest, RecordsByColourEqualBruteForce) {
    test::Random rnd{25};
    auto palette = test::records(rnd, 2000, true);
    // The first 300 entries are copied to random places, so ties can lie far apart in the palette.
    for (std::size_t j = 0; j < 300; ++j) palette[rnd.next() % 2000] = palette[j];
    auto queries = test::records(rnd, 60, true);
    // Gives one query an exact copy in the palette.
    queries[0] = palette[7];
    for (int measure : {0, 1})
        for (std::size_t k : {std::size_t{1}, std::size_t{9}}) {
            std::vector<std::size_t> indices(queries.size() * k);
            std::vector<float> values(queries.size() * k);
            ASSERT_EQ(varnelo_nearest_records(
                          measure, 0, queries.data(), sizeof(ColorFeature),
                          queries.size(), palette.data(), sizeof(ColorFeature),
                          palette.size(), nullptr, k, indices.data(), values.data(), 0),
                      VARNELO_OK);
            expectSame(bruteForce(measure, 0, queries, palette, nullptr, k), indices,
                       values, "records");
        }
}

// A large palette: every query is ordered, by the workers together, before
// they share them.
TEST(BulkNearest, LargePaletteEqualsBruteForce) {
    test::Random rnd{26};
    // The brute-force side makes q * m = 5,000,000 per-call measurements for each case, so larger
    // sizes soon make the test slow.
    const std::size_t m = 5000, q = 1000, k = 3;
    auto palette = test::rgbRows(rnd, m, 3);
    // Copies up to 300 colours over others, so that a large palette holds exact ties too.
    for (std::size_t j = 0; j < 300; ++j)
        std::memcpy(&palette[3 * (rnd.next() % m)], &palette[3 * (rnd.next() % m)], 3);
    const auto queries = test::rgbRows(rnd, q, 3);
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}}) {
        std::vector<std::size_t> indices(q * k);
        std::vector<float> values(q * k);
        ASSERT_EQ(
            varnelo_nearest_rgb(c.measure, c.type, queries.data(), 3, q, palette.data(),
                                3, m, 1, nullptr, k, indices.data(), values.data(), 0),
            VARNELO_OK);
        // Takes exactly the bytes of the m and q rows, because fromRows would turn anything after
        // them into further colours.
        std::vector<std::uint8_t> packed(palette.begin(), palette.begin() + 3 * m),
            asked(queries.begin(), queries.begin() + 3 * q);
        expectSame(bruteForce(c.measure, c.type, fromRows(asked, 1), fromRows(packed, 1),
                              nullptr, k),
                   indices, values, "large palette");
    }
}

// A lattice dense enough for a fine grid, in shuffled order: queries
// halfway between its colours tie with several of them across cell
// borders, which the grid must take in the order of their indices.
TEST(BulkNearest, LatticeTiesEqualBruteForce) {
    test::Random rnd{27};
    // The levels run from 0 to 21 * 12 = 252 and give 22^3 = 10,648 colours; one more level would
    // be 264 and no longer fit a byte.
    constexpr unsigned kStep = 12, kLevels = 22;
    std::vector<std::uint8_t> palette;
    for (unsigned r = 0; r < kLevels; ++r)
        for (unsigned g = 0; g < kLevels; ++g)
            for (unsigned b = 0; b < kLevels; ++b)
                for (unsigned x : {r, g, b})
                    palette.push_back(static_cast<std::uint8_t>(x * kStep));
    const std::size_t m = palette.size() / 3;
    // Shuffles whole rows from the end, swapping row j with one from 0 to j. Afterwards a colour's
    // index says nothing about its place in the lattice, so a search that took ties in the order
    // of position would be caught.
    for (std::size_t j = m - 1; j > 0; --j)
        std::swap_ranges(&palette[3 * j], &palette[3 * j + 3],
                         &palette[3 * (rnd.next() % (j + 1))]);
    std::vector<std::uint8_t> queries = test::rgbRows(rnd, 200, 3);
    // Each channel lies on a level or 6 above it, halfway to the next. A query halfway in all
    // three has eight lattice colours around it, each 6 away in every channel. The top level plus
    // 6 is 258, which wraps to 2 and is still a usable query.
    for (int i = 0; i < 400; ++i)
        for (int c = 0; c < 3; ++c)
            queries.push_back(static_cast<std::uint8_t>(rnd.next() % kLevels * kStep +
                                                        (rnd.next() % 2) * kStep / 2));
    const std::size_t q = queries.size() / 3;
    for (std::size_t k : {std::size_t{1}, std::size_t{5}}) {
        std::vector<std::size_t> indices(q * k);
        std::vector<float> values(q * k);
        ASSERT_EQ(varnelo_nearest_rgb(0, 0, queries.data(), 3, q, palette.data(), 3, m, 1,
                                      nullptr, k, indices.data(), values.data(), 2),
                  VARNELO_OK);
        expectSame(
            bruteForce(0, 0, fromRows(queries, 1), fromRows(palette, 1), nullptr, k),
            indices, values, "lattice");
    }
}

TEST(BulkNearest, PaletteArgumentsAreChecked) {
    const std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    // Starts as a non-null value that is never dereferenced, so the check below shows that a
    // failed call sets the pointer to null.
    VarneloPalette* p = reinterpret_cast<VarneloPalette*>(&p);
    EXPECT_EQ(varnelo_palette_rgb(nullptr, 3, 2, &p), VARNELO_E_NULL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(varnelo_palette_rgb(rgb, 2, 2, &p), VARNELO_E_STRIDE);
    EXPECT_EQ(varnelo_palette_rgb(rgb, 3, 2, nullptr), VARNELO_E_NULL);
    ASSERT_EQ(varnelo_palette_rgb(rgb, 3, 2, &p), VARNELO_OK);
    // The largest k that succeeds here is 2; the call with k = 3 must be refused without writing.
    std::size_t index[3];
    float value[3];
    EXPECT_EQ(
        varnelo_palette_nearest(nullptr, 0, 0, rgb, 3, 1, 1, nullptr, 1, index, value, 1),
        VARNELO_E_NULL);
    EXPECT_EQ(varnelo_palette_nearest(p, 0, 0, rgb, 3, 1, 1, nullptr, 3, index, value, 1),
              VARNELO_E_K);
    EXPECT_EQ(varnelo_palette_nearest(p, 9, 0, rgb, 3, 1, 1, nullptr, 1, index, value, 1),
              VARNELO_E_MEASURE);
    // Passes the same array for the indices and the values.
    EXPECT_EQ(varnelo_palette_nearest(p, 0, 0, rgb, 3, 1, 1, nullptr, 1,
                                      reinterpret_cast<std::size_t*>(value), value, 1),
              VARNELO_E_OVERLAP);
    // The query is the second row, (4, 5, 6), so index 1 matches it exactly and index 0 comes
    // second.
    ASSERT_EQ(
        varnelo_palette_nearest(p, 0, 0, rgb + 3, 3, 1, 1, nullptr, 2, index, value, 1),
        VARNELO_OK);
    EXPECT_EQ(index[0], 1u);
    EXPECT_EQ(index[1], 0u);
    varnelo_palette_free(p);
    // Freeing a null palette must do nothing.
    varnelo_palette_free(nullptr);
}

}  // namespace
