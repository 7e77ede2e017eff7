// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "support.hpp"

using test::bits;
using test::pack;
using test::Rgb;

namespace {

using Distance = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*);

float measure(Distance d, Rgb a, Rgb b, const AltColorList* alts = nullptr) {
    const ColorFeature fa = test::record(a), fb = test::record(b);
    return d(&fa, &fb, alts);
}

struct DistanceCase {
    const char* name;
    Distance measure;
    Rgb a, b;
    float expected;
    float tolerance;  // 0: bit for bit
};

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0},
    kBlue{0, 0, 255}, kOrange{200, 100, 50}, kDarkOrange{100, 50, 25};

const DistanceCase kDistances[] = {
    {"rgb_equal", cmp_featLv2, kOrange, kOrange, 0.0f, 0},
    {"rgb_black_white_capped", cmp_featLv2, kBlack, kWhite, 1.0f, 0},
    {"rgb_red_green_capped", cmp_featLv2, kRed, kGreen, 1.0f, 0},
    {"rgb_red_blue", cmp_featLv2, kRed, kBlue, 1.0f, 0},
    {"rgb_orange", cmp_featLv2, kOrange, kDarkOrange, 0.449272f, 5e-7f},
    {"line_equal", cmp_featLv3PointToLine, kOrange, kOrange, 0.0f, 0},
    {"line_darker_on_line", cmp_featLv3PointToLine, kOrange, kDarkOrange, 0.0f, 0},
    {"line_brighter_on_line",
     cmp_featLv3PointToLine,
     {50, 60, 70},
     {100, 120, 140},
     0.0f,
     0},
    // Rounding pushes cos^2 above 1 here; the point is on the line.
    {"line_rounding_on_line", cmp_featLv3PointToLine, {1, 63, 0}, {2, 126, 0}, 0.0f, 0},
    {"line_black_a", cmp_featLv3PointToLine, kBlack, kOrange, 1.0f, 0},
    {"line_black_b", cmp_featLv3PointToLine, kOrange, kBlack, 1.0f, 0},
    {"line_both_black", cmp_featLv3PointToLine, kBlack, kBlack, 1.0f, 0},
    {"line_red_green_capped", cmp_featLv3PointToLine, kRed, kGreen, 1.0f, 0},
    {"line_hue_change",
     cmp_featLv3PointToLine,
     {200, 10, 10},
     {10, 200, 10},
     0.782172f,
     5e-7f},
};

// Parameterised test names come from the case name; print only that.
void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.name; }

class Distances : public testing::TestWithParam<DistanceCase> {};

TEST_P(Distances, WithoutList) {
    const DistanceCase& t = GetParam();
    const float d = measure(t.measure, t.a, t.b);
    if (t.tolerance == 0)
        EXPECT_EQ(bits(d), bits(t.expected)) << d;
    else
        EXPECT_NEAR(d, t.expected, t.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Pairs, Distances, testing::ValuesIn(kDistances),
                         [](const auto& p) { return p.param.name; });

TEST(Distances, AlternativesStandInForA) {
    const AltColorList blue = test::list({pack(kBlue)});
    const AltColorList empty = test::list({});
    EXPECT_EQ(measure(cmp_featLv2, kRed, kBlue, &blue), 0.0f);
    EXPECT_EQ(measure(cmp_featLv2, kRed, kBlue, &empty), 1.0f);
    // An alternative that loses leaves A's own distance.
    const AltColorList far = test::list({pack(kWhite), pack(kBlack)});
    EXPECT_EQ(bits(measure(cmp_featLv2, kOrange, kDarkOrange, &far)),
              bits(measure(cmp_featLv2, kOrange, kDarkOrange)));
    // A black A has no line, but a grey alternative does.
    const AltColorList grey = test::list({pack({128, 128, 128})});
    EXPECT_EQ(measure(cmp_featLv3PointToLine, kBlack, {128, 128, 128}, &grey), 0.0f);
    const AltColorList black = test::list({pack(kBlack)});
    EXPECT_EQ(measure(cmp_featLv3PointToLine, kOrange, kRed, &black),
              measure(cmp_featLv3PointToLine, kOrange, kRed));
}

TEST(Distances, IgnoreLowByteOfPackedColours) {
    for (unsigned low : {0x00u, 0x01u, 0x7Fu, 0xFFu}) {
        const AltColorList l = test::list({pack({0, 255, 0}, low)});
        EXPECT_EQ(measure(cmp_featLv2, kRed, kGreen, &l), 0.0f) << low;
        EXPECT_EQ(measure(cmp_featLv3PointToLine, kRed, {0, 128, 0}, &l), 0.0f) << low;
    }
}

// Random pairs and lists: an alternative can only bring a distance down,
// never above 1.0, and reserved bytes never matter.
TEST(Distances, PropertiesOnRandomPairs) {
    test::Random rnd{0x5EED};
    for (int n = 0; n < 20000; ++n) {
        const Rgb a = rnd.colour(), b = rnd.colour();
        AltColorList l = test::list({});
        l.count = rnd.countWithin();
        for (auto& c : l.colors) c = rnd.next();
        const ColorFeature fa = test::record(a), fb = test::record(b);
        const ColorFeature ga = test::record(a, true, 0xC3),
                           gb = test::record(b, true, 0x7E);
        for (Distance d : {cmp_featLv2, cmp_featLv3PointToLine}) {
            const float alone = d(&fa, &fb, nullptr), listed = d(&fa, &fb, &l);
            ASSERT_LE(alone, 1.0f);
            ASSERT_LE(listed, alone);
            ASSERT_EQ(bits(d(&ga, &gb, &l)), bits(listed));
        }
    }
}

// A colour and every brighter or darker version with exactly the same
// channel proportions lie on each other's line through black.
TEST(Distances, ProportionalColoursLieOnTheLine) {
    for (unsigned r = 0; r <= 15; ++r)
        for (unsigned g = 0; g <= 15; ++g)
            for (unsigned b = 0; b <= 15; ++b) {
                if (r + g + b == 0) continue;
                for (unsigned f = 2; f * std::max({r, g, b}) <= 255; ++f) {
                    const Rgb a{r, g, b}, scaled{f * r, f * g, f * b};
                    ASSERT_LE(measure(cmp_featLv3PointToLine, a, scaled), 1e-6f)
                        << r << "," << g << "," << b << " x" << f;
                    ASSERT_LE(measure(cmp_featLv3PointToLine, scaled, a), 1e-6f)
                        << r << "," << g << "," << b << " x" << f;
                }
            }
}

}  // namespace
