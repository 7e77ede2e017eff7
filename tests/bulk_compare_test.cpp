// SPDX-License-Identifier: MIT
// The bulk conversions and comparisons give the per-call values bit for bit,
// whatever the strides, lists, compare types and thread counts.
#include <gtest/gtest.h>

#include <vector>

#include "bulk_support.hpp"

using test::bits;

namespace {

// Seeded random rows and records go through the bulk conversion, comparison and grey calls, and
// the floats that come back are checked against those of the per-call functions. The expected
// values come from test::fromRow, which converts one row, and test::perCall, which measures one
// pair. Floats are compared as bit patterns, because == would reject two equal NaNs and accept -0
// for +0. expectRowsMatchPerCall is shared by two tests and sends the same pairs in twice, as RGB
// rows and as records converted from them. The thread test ties one run to the per-call function
// and the other runs to that one.
constexpr std::int32_t kTypes[] = {0, 1, 2, 4, 3, -1, 5, INT32_MIN, INT32_MAX};
// Strides are in bytes: 3 is packed rows, 4 leaves one unused byte after each row, and 0 makes i *
// stride 0 for every i, so all n results come from the first row.
constexpr std::size_t kStrides[] = {3, 4, 0};

TEST(BulkConvert, RecordsAndInksAreRgb2CmykMax) {
    test::Random rnd{11};
    const std::size_t n = 5000;
    // The clamp value goes unchanged to the bulk calls and to test::fromRow, so -7 shows whether
    // both sides read a value other than 0 and 1 alike.
    for (std::size_t stride : kStrides)
        for (std::int32_t clamp : {0, 1, -7}) {
            const auto rgb = test::rgbRows(rnd, n, stride);
            std::vector<ColorFeature> recs(n);
            // Four floats a row, in the order c, m, y, k: row i starts at 4 * i.
            std::vector<float> inks(4 * n);
            ASSERT_EQ(varnelo_convert(rgb.data(), stride, n, clamp, recs.data(), 2),
                      VARNELO_OK);
            ASSERT_EQ(varnelo_inks(rgb.data(), stride, n, clamp, inks.data(), 2),
                      VARNELO_OK);
            for (std::size_t i = 0; i < n; ++i) {
                const ColorFeature f = test::fromRow(&rgb[i * stride], clamp);
                // Compares the whole record byte for byte, not just the four inks that are checked
                // below against the other call.
                ASSERT_EQ(std::memcmp(&f, &recs[i], sizeof f), 0) << i;
                const float want[4] = {f.c, f.m, f.y, f.k};
                for (std::size_t j = 0; j < 4; ++j)
                    ASSERT_EQ(bits(inks[4 * i + j]), bits(want[j]));
            }
        }
}

// Every colour, both ways: the bulk conversions are not the export's code.
TEST(BulkConvert, EveryColourGivesTheExportsInks) {
    // 2^24 is 16,777,216 colours, so rgb takes about 50 MB and inks about 268 MB.
    const std::size_t n = std::size_t{1} << 24;
    std::vector<std::uint8_t> rgb(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // The index spells the colour, red in the highest byte: i = 0x0A1B2C gives 10, 27, 44. The
        // number printed on a failure can be turned back into its colour the same way.
        rgb[3 * i] = static_cast<std::uint8_t>(i >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(i);
    }
    std::vector<float> inks(4 * n);
    for (std::int32_t clamp : {0, 1}) {
        // A thread setting of 0 asks for all threads.
        ASSERT_EQ(varnelo_inks(rgb.data(), 3, n, clamp, inks.data(), 0), VARNELO_OK);
        for (std::size_t i = 0; i < n; ++i) {
            const ColorFeature f = test::fromRow(&rgb[3 * i], clamp);
            const float* u = &inks[4 * i];
            // One assertion for the four inks keeps the loop to one check per colour, over
            // 33,554,432 passes in all.
            ASSERT_TRUE(bits(u[0]) == bits(f.c) && bits(u[1]) == bits(f.m) &&
                        bits(u[2]) == bits(f.y) && bits(u[3]) == bits(f.k))
                << "colour " << i << " clamp " << clamp;
        }
    }
}

struct Lists {
    AltColorList empty, one, eight, full;
    // Members are initialised in the order they are declared, and each draws from rnd. Reordering
    // the declarations would therefore change which colours a seed puts in each list.
    explicit Lists(test::Random& rnd)
        : empty(test::randomList(rnd, 0)),
          one(test::randomList(rnd, 1)),
          eight(test::randomList(rnd, 8)),
          full(test::randomList(rnd, 30)) {}
    // The pointers refer to members of this object, so it must outlive the returned vector. The
    // null entry stands for a call without a list.
    std::vector<const AltColorList*> all() const {
        return {nullptr, &empty, &one, &eight, &full};
    }
};

// Every measure and type over records with NaN-producing inks, at strides of
// one record, a wider one, and 0 on either side.
TEST(BulkCompare, RecordsMatchPerCall) {
    test::Random rnd{12};
    const std::size_t n = 700;
    const auto a = test::records(rnd, n, true), b = test::records(rnd, n, true);
    const Lists lists(rnd);
    struct Layout {
        std::size_t aStride, bStride;
    };
    const std::size_t rec = sizeof(ColorFeature);
    // The wider stride reads every other record of the arrays, half of n.
    for (Layout layout :
         {Layout{rec, rec}, Layout{2 * rec, rec}, Layout{0, rec}, Layout{rec, 0}})
        for (int measure :
             {VARNELO_MEASURE_RGB, VARNELO_MEASURE_LINE, VARNELO_MEASURE_SCORE})
            for (std::int32_t type : kTypes) {
                // The compare type is varied for the score alone; the other two measures run once,
                // with type 0. That makes 2 + 9 = 11 combinations for each layout and list.
                if (measure != VARNELO_MEASURE_SCORE && type != 0) continue;
                for (const AltColorList* alts : lists.all()) {
                    // At twice the record size, 350 rows reach element 2 * 349 = 698, the last
                    // even one of the 700. Using n here would read past the array.
                    const std::size_t count = layout.aStride > rec ? n / 2 : n;
                    std::vector<float> out(count), ratios(count);
                    ASSERT_EQ(
                        varnelo_compare_records(measure, type, a.data(), layout.aStride,
                                                b.data(), layout.bStride, count, alts,
                                                out.data(), ratios.data(), 1),
                        VARNELO_OK);
                    for (std::size_t i = 0; i < count; ++i) {
                        // Dividing by the record size turns the byte stride into a step in
                        // elements: 2 * rec gives 2, rec gives 1, and 0 stays on element 0 for
                        // every row.
                        const ColorFeature& x = a[layout.aStride / rec * i];
                        const ColorFeature& y = b[layout.bStride / rec * i];
                        float ratio;
                        const float want =
                            test::perCall(measure, type, x, y, alts, &ratio);
                        ASSERT_EQ(bits(out[i]), bits(want))
                            << "measure " << measure << " type " << type << " row " << i;
                        // The ratio output is held to the per-call ratio only for the score; for
                        // the other measures no expectation is placed on it.
                        if (measure == VARNELO_MEASURE_SCORE) {
                            ASSERT_EQ(bits(ratios[i]), bits(ratio));
                        }
                    }
                }
            }
}

// From RGB rows: converted as Rgb2Cmyk_Max does with the clamp argument.
TEST(BulkCompare, RgbRowsMatchPerCall) {
    test::Random rnd{13};
    const std::size_t n = 600;
    const Lists lists(rnd);
    for (std::size_t stride : kStrides)
        for (std::int32_t clamp : {0, 1})
            for (int measure :
                 {VARNELO_MEASURE_RGB, VARNELO_MEASURE_LINE, VARNELO_MEASURE_SCORE})
                for (std::int32_t type : kTypes) {
                    if (measure != VARNELO_MEASURE_SCORE && type != 0) continue;
                    // Both sides are redrawn for each combination of stride, clamp, measure and
                    // type, then kept for all five lists. Only A changes stride here; B stays
                    // packed.
                    const auto a = test::rgbRows(rnd, n, stride);
                    const auto b = test::rgbRows(rnd, n, 3);
                    for (const AltColorList* alts : lists.all()) {
                        std::vector<float> out(n);
                        // The ratios pointer is null, so this also covers calls that do not ask
                        // for that output.
                        ASSERT_EQ(varnelo_compare_rgb(measure, type, a.data(), stride,
                                                      b.data(), 3, n, clamp, alts,
                                                      out.data(), nullptr, 1),
                                  VARNELO_OK);
                        for (std::size_t i = 0; i < n; ++i) {
                            const ColorFeature x = test::fromRow(&a[i * stride], clamp);
                            const ColorFeature y = test::fromRow(&b[i * 3], clamp);
                            ASSERT_EQ(bits(out[i]),
                                      bits(test::perCall(measure, type, x, y, alts)))
                                << "measure " << measure << " type " << type << " row "
                                << i;
                        }
                    }
                }
}

// Every measure and compare type of pairs of RGB rows and of the records
// converted from them, one output array per case.
struct Case {
    int measure;
    std::int32_t type;
};
// The score appears with four types here; the wider range in kTypes is left to the two tests
// above.
constexpr Case kCases[] = {{VARNELO_MEASURE_RGB, 0},   {VARNELO_MEASURE_LINE, 0},
                           {VARNELO_MEASURE_SCORE, 0}, {VARNELO_MEASURE_SCORE, 1},
                           {VARNELO_MEASURE_SCORE, 2}, {VARNELO_MEASURE_SCORE, 4}};

// Both inputs must hold at least (n - 1) * stride + 3 bytes, since the last row is read too. A
// failed ASSERT returns from this function only, so the loops of the calling test go on with their
// next input.
void expectRowsMatchPerCall(const std::vector<std::uint8_t>& a, std::size_t aStride,
                            const std::vector<std::uint8_t>& b, std::size_t bStride,
                            std::size_t n, std::int32_t clamp) {
    std::vector<ColorFeature> ra(n), rb(n);
    // The records are built with the per-call conversion, so a fault in the bulk conversion cannot
    // reach the expected values and hide itself.
    for (std::size_t i = 0; i < n; ++i) {
        ra[i] = test::fromRow(&a[i * aStride], clamp);
        rb[i] = test::fromRow(&b[i * bStride], clamp);
    }
    const std::size_t rec = sizeof(ColorFeature);
    for (Case c : kCases) {
        std::vector<float> rows(n), rowRatios(n), recs(n), recRatios(n);
        ASSERT_EQ(
            varnelo_compare_rgb(c.measure, c.type, a.data(), aStride, b.data(), bStride,
                                n, clamp, nullptr, rows.data(), rowRatios.data(), 1),
            VARNELO_OK);
        ASSERT_EQ(
            varnelo_compare_records(c.measure, c.type, ra.data(), rec, rb.data(), rec, n,
                                    nullptr, recs.data(), recRatios.data(), 1),
            VARNELO_OK);
        for (std::size_t i = 0; i < n; ++i) {
            float ratio = 0.0f;
            const float want =
                test::perCall(c.measure, c.type, ra[i], rb[i], nullptr, &ratio);
            // Rows and records are held to the same expected value, so the two entry points are
            // also shown to agree with each other.
            ASSERT_TRUE(bits(rows[i]) == bits(want) && bits(recs[i]) == bits(want))
                << "measure " << c.measure << " type " << c.type << " row " << i << " of "
                << n << ", strides " << aStride << " and " << bStride;
            if (c.measure == VARNELO_MEASURE_SCORE) {
                ASSERT_TRUE(bits(rowRatios[i]) == bits(ratio) &&
                            bits(recRatios[i]) == bits(ratio))
                    << "type " << c.type << " row " << i;
            }
        }
    }
}

// Each channel of A and B through all pairs of bytes, the other channels
// random: no byte value in any position is scaled or converted differently.
TEST(BulkCompare, EveryPairOfBytesInEachChannel) {
    test::Random rnd{16};
    // 65,536 rows are 256 * 256, one for each pair of byte values.
    const std::size_t n = 1u << 16;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        auto a = test::rgbRows(rnd, n, 3), b = test::rgbRows(rnd, n, 3);
        for (std::size_t i = 0; i < n; ++i) {
            // The high byte of i goes to A and the low byte to B, so every pair occurs exactly
            // once: i = 0x12F0 sets 18 in A and 240 in B.
            a[3 * i + channel] = static_cast<std::uint8_t>(i >> 8);
            b[3 * i + channel] = static_cast<std::uint8_t>(i);
        }
        expectRowsMatchPerCall(a, 3, b, 3, n, 1);
    }
}

// Counts that leave every remainder of the vector loops and chunks, rows
// whose buffers end with the last row (a read past it is caught under the
// address sanitizer), at strides 3, 4 and 0 on either side.
TEST(BulkCompare, RowsAtAnyCountReadOnlyTheirBytes) {
    test::Random rnd{17};
    struct Strides {
        std::size_t a, b;
    };
    // The larger counts sit on and around multiples of 256: 263 is 256 + 7 and 1031 is 4 * 256 +
    // 7, which leaves 7 rows after the full blocks.
    for (std::size_t n :
         {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 255u, 256u, 257u, 263u, 1031u})
        for (Strides s :
             {Strides{3, 3}, Strides{4, 4}, Strides{0, 3}, Strides{3, 0}, Strides{4, 3}})
            for (std::int32_t clamp : {0, 1}) {
                const auto rows = [&](std::size_t stride) {
                    // The last row gets its 3 bytes and no padding: 5 rows at stride 4 take 19
                    // bytes rather than 20, and stride 0 takes 3 whatever n is.
                    std::vector<std::uint8_t> v(stride * (n - 1) + 3);
                    for (auto& x : v) x = rnd.byte();
                    return v;
                };
                // Which of the two rows calls draws from rnd first is unspecified, so the data may
                // differ between builds. The expectations are computed from the data itself and
                // hold either way.
                expectRowsMatchPerCall(rows(s.a), s.a, rows(s.b), s.b, n, clamp);
            }
}

TEST(BulkGray, MatchesPerCall) {
    test::Random rnd{14};
    const std::size_t n = 3000;
    std::vector<float> gray(n), ref(n);
    for (std::size_t i = 0; i < n; ++i) {
        // About one value in eight is a raw bit pattern, which can be a NaN, an infinity, a
        // subnormal or a negative number. The rest are whole grey levels from 0 to 255.
        gray[i] = rnd.next() % 8 == 0 ? test::fromBits(rnd.next())
                                      : static_cast<float>(rnd.byte());
        // The ordinary references run from 0 to 1 in steps of a thousandth, so a draw of 250 gives
        // 0.25 and a draw of 0 gives a zero reference.
        ref[i] = rnd.next() % 8 == 0 ? test::fromBits(rnd.next())
                                     : static_cast<float>(rnd.next() % 1001) / 1000.0f;
    }
    for (std::size_t refStride : {sizeof(float), std::size_t{0}}) {
        std::vector<float> quotient(n), shortfall(n);
        ASSERT_EQ(varnelo_gray(gray.data(), sizeof(float), ref.data(), refStride, n,
                               quotient.data(), shortfall.data(), 1),
                  VARNELO_OK);
        for (std::size_t i = 0; i < n; ++i) {
            // A copy, because the per-call function changes the grey through its pointer: g holds
            // the expected quotient afterwards, while the return value is the expected shortfall.
            float g = gray[i];
            // With stride 0 the first reference serves every row.
            const float r = ref[refStride == 0 ? 0 : i];
            const float s = Cmp_FeatLv3Gray(&g, &r);
            ASSERT_EQ(bits(shortfall[i]), bits(s)) << i;
            ASSERT_EQ(bits(quotient[i]), bits(g)) << i;
        }
    }
}

// Large enough calls for several threads: the same bits for 1, 2, 7, all,
// and far more than there are.
TEST(BulkThreads, ResultsDoNotDependOnTheThreadCount) {
    test::Random rnd{15};
    const std::size_t n = 200000;
    const auto a = test::records(rnd, n, true), b = test::records(rnd, n, true);
    const AltColorList alts = test::randomList(rnd, 5);
    std::vector<std::vector<float>> outs;
    for (unsigned threads : {1u, 2u, 7u, 0u, 4000000000u}) {
        // One block of n floats for each measure, measure m starting at m * n. The ratios are
        // appended later, so each run is compared as one array of 800,000 floats.
        std::vector<float> out(3 * n), ratios(n);
        for (int m = 0; m < 3; ++m)
            ASSERT_EQ(
                varnelo_compare_records(m, 1, a.data(), sizeof a[0], b.data(),
                                        sizeof b[0], n, m == 1 ? &alts : nullptr,
                                        out.data() + static_cast<std::size_t>(m) * n,
                                        ratios.data(), threads),
                VARNELO_OK);
        out.insert(out.end(), ratios.begin(), ratios.end());
        outs.push_back(out);
    }
    // Ties the first block of the one-thread run to the per-call function, so that the runs cannot
    // simply all agree on wrong values.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(bits(outs[0][i]), bits(cmp_featLv2(&a[i], &b[i], nullptr)));
    for (std::size_t t = 1; t < outs.size(); ++t)
        ASSERT_EQ(
            std::memcmp(outs[0].data(), outs[t].data(), outs[0].size() * sizeof(float)),
            0)
            << "thread setting " << t;
}

}  // namespace
