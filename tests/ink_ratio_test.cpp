// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"

using test::bits;
using test::pack;
using test::Rgb;

namespace {

constexpr std::uint32_t kRatioFloor = 0x3C23D70A;  // 0.009999999776482582

struct Score {
    float score, ratio;
};

Score compare(const ColorFeature& a, const ColorFeature& b, int32_t type,
              const AltColorList* alts = nullptr) {
    Score s{};
    s.ratio = -12345.0f;  // must be overwritten
    s.score = Cmp_FeatLv3CMYK(&a, &b, alts, type, &s.ratio);
    return s;
}

Score compareRgb(Rgb a, Rgb b, int32_t type, const AltColorList* alts = nullptr) {
    return compare(test::record(a), test::record(b), type, alts);
}

TEST(InkRatio, EqualRecordsScoreOneForEveryType) {
    for (Rgb c : {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{200, 100, 50}, Rgb{1, 63, 0}})
        for (int32_t type : {0, 1, 2, 3, 4, 5, -1, 1000}) {
            const Score s = compareRgb(c, c, type);
            EXPECT_EQ(s.ratio, 1.0f) << type;
            // Black has no line through black: type 1 measures it at 1.0.
            const bool blackLine = c.r + c.g + c.b == 0 && type == 1;
            EXPECT_EQ(s.score, blackLine ? 0.0f : 1.0f) << type;
        }
}

struct TypeCase {
    int32_t type;
    float score;
    float tolerance;  // 0: bit for bit
};

TEST(InkRatio, OrangeAgainstDarkerOrange) {
    // The cyan, magenta and yellow ratios are 1, black's is 2.818182.
    const TypeCase cases[] = {{0, 0.550728f, 5e-7f},
                              {1, 1.0f, 0},
                              {2, 1.0f, 0},
                              {3, 1.0f, 0},
                              {4, 0.618609f, 5e-7f}};
    for (const TypeCase& t : cases) {
        const Score s = compareRgb({200, 100, 50}, {100, 50, 25}, t.type);
        EXPECT_EQ(s.ratio, 1.0f) << t.type;
        if (t.tolerance == 0)
            EXPECT_EQ(bits(s.score), bits(t.score)) << t.type;
        else
            EXPECT_NEAR(s.score, t.score, t.tolerance) << t.type;
    }
}

TEST(InkRatio, RedAgainstBlueBottomsOutAtTheFloor) {
    for (int32_t type : {0, 1, 2, 3, 4, 5, -1}) {
        const Score s = compareRgb({255, 0, 0}, {0, 0, 255}, type);
        EXPECT_EQ(bits(s.ratio), kRatioFloor) << type;
        const bool measured = type == 0 || type == 1 || type == 4;
        EXPECT_EQ(bits(s.score), measured ? 0u : kRatioFloor) << type;
    }
}

TEST(InkRatio, WinningAlternativeLeavesAsOwnRatio) {
    const AltColorList blue = test::list({pack({0, 0, 255})});
    const Score s = compareRgb({255, 0, 0}, {0, 0, 255}, 0, &blue);
    EXPECT_EQ(s.score, 1.0f);
    EXPECT_EQ(bits(s.ratio), kRatioFloor);
    // A list that loses changes nothing.
    const AltColorList red = test::list({pack({255, 0, 0}), pack({250, 5, 0})});
    const Score lost = compareRgb({200, 100, 50}, {100, 50, 25}, 0, &red);
    const Score alone = compareRgb({200, 100, 50}, {100, 50, 25}, 0);
    EXPECT_EQ(bits(lost.score), bits(alone.score));
    EXPECT_EQ(bits(lost.ratio), bits(alone.ratio));
}

TEST(InkRatio, FractionsBelowTheFloorCompareAsTheFloor) {
    ColorFeature a{}, b{};
    a.c = b.c = 0.001f;  // both floored to 0.01: ratio 1 in cyan
    a.m = b.m = a.y = b.y = a.k = b.k = 0.5f;
    EXPECT_EQ(compare(a, b, 2).ratio, 1.0f);
    b.c = -3.0f;  // negative ink floors too
    EXPECT_EQ(compare(a, b, 2).ratio, 1.0f);
    b.c = 0.5f;  // 0.5 / 0.01: cyan is not the weakest ink any more
    EXPECT_EQ(compare(a, b, 2).ratio, 1.0f);
    b.k = 0.25f;
    EXPECT_EQ(compare(a, b, 2).ratio, 0.5f);
}

// Through type 4: no ink at all in A has no line, so the distance is 1.0.
TEST(InkRatio, InkLineOfAnInklessAIsTheCap) {
    ColorFeature a{}, b = test::record({30, 60, 90});
    const Score s = compare(a, b, 4);
    EXPECT_EQ(bits(s.score), 0u);
    EXPECT_GT(s.ratio, 0.0f);
    // Pure red against pure green: raw ink distance 1.22, capped.
    EXPECT_EQ(bits(compareRgb({255, 0, 0}, {0, 255, 0}, 4).score), 0u);
}

// B exactly on A's line through black scores its ratio undiminished.
TEST(InkRatio, LineThroughBlackCountsProportionalColoursAsClose) {
    const Score s = compareRgb({1, 63, 0}, {2, 126, 0}, 1);
    EXPECT_EQ(bits(s.score), bits(s.ratio));
    EXPECT_GT(s.score, 0.0f);
}

// NaN or infinite inks give NaN, and always the same NaN.
TEST(InkRatio, NaNsComeOutCanonical) {
    ColorFeature a = test::record({10, 20, 30}), b = test::record({40, 50, 60});
    b.m = test::fromBits(0xFFC0BEEF);
    a.c = test::fromBits(0x7FA00001);  // signalling
    for (int32_t type : {0, 1, 2, 4}) {
        const Score s = compare(a, b, type);
        EXPECT_EQ(bits(s.ratio), 0x7FC00000u) << type;
        EXPECT_EQ(bits(s.score), 0x7FC00000u) << type;
    }
    // inf / inf in every ink.
    ColorFeature big{};
    big.c = big.m = big.y = big.k = test::fromBits(0x7F800000);
    EXPECT_EQ(bits(compare(big, big, 2).ratio), 0x7FC00000u);
}

TEST(InkRatio, PropertiesOnRandomPairs) {
    test::Random rnd{0xC0FFEE};
    for (int n = 0; n < 10000; ++n) {
        const ColorFeature a = test::record(rnd.colour()), b = test::record(rnd.colour());
        AltColorList l = test::list({});
        l.count = rnd.countWithin();
        for (auto& c : l.colors) c = rnd.next();
        for (int32_t type : {0, 1, 2, 4}) {
            const Score alone = compare(a, b, type), listed = compare(a, b, type, &l);
            ASSERT_GE(alone.score, 0.0f);
            ASSERT_GE(alone.ratio, 0.01f);
            ASSERT_LE(alone.ratio, 100.0f);
            ASSERT_GE(listed.score, alone.score);
            ASSERT_EQ(bits(listed.ratio), bits(alone.ratio));
        }
    }
}

}  // namespace
