// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "support.hpp"

using test::bits;

namespace {

struct GrayCase {
    float gray, reference;
    std::uint32_t quotient, result;  // expected bit patterns
};

const GrayCase kGrays[] = {
    {100.0f, 0.5f, 0x3F9B9B9B, 0xC25BFFFD},   // 1.2156862, -54.99999
    {0.0f, 1.0f, 0x3F800000, 0x00000000},     // black: 1, 0
    {255.0f, 1.0f, 0xB37E0000, 0x437F0001},   // -5.9138983e-08, 255.000015
    {0.0f, 0.0f, 0x7F800000, 0xFF800000},     // zero reference: inf, -inf
    {128.0f, -0.0f, 0xFF800000, 0x7F800000},  // negative zero: -inf, inf
};

TEST(Gray, NormalisesAgainstTheReference) {
    for (const GrayCase& t : kGrays) {
        float gray = t.gray;
        const float reference = t.reference;
        const float result = Cmp_FeatLv3Gray(&gray, &reference);
        EXPECT_EQ(bits(gray), t.quotient) << t.gray << " / " << t.reference;
        EXPECT_EQ(bits(result), t.result) << t.gray << " / " << t.reference;
        EXPECT_EQ(bits(reference), bits(t.reference));
    }
}

TEST(Gray, WhiteOverZeroReferenceIsStillInfinite) {
    // White's density is -5.9e-08, not 0, so the quotient is -inf.
    float gray = 255.0f;
    const float zero = 0.0f;
    EXPECT_EQ(bits(Cmp_FeatLv3Gray(&gray, &zero)), 0x7F800000u);
    EXPECT_EQ(bits(gray), 0xFF800000u);
}

// Whatever NaN comes in or arises, the same quiet NaN comes out everywhere.
TEST(Gray, NaNsComeOutCanonical) {
    const float one = 1.0f, nan = test::fromBits(0xFFC12345),
                inf = test::fromBits(0x7F800000);
    struct {
        float gray;
        const float* reference;
    } cases[] = {{test::fromBits(0x7F812345), &one}, {100.0f, &nan}, {inf, &inf}};
    for (const auto& t : cases) {
        float gray = t.gray;
        EXPECT_EQ(bits(Cmp_FeatLv3Gray(&gray, t.reference)), 0x7FC00000u);
        EXPECT_EQ(bits(gray), 0x7FC00000u);
    }
}

// The reference is read before the quotient is stored.
TEST(Gray, SameStorageForLevelAndReference) {
    float both = 51.0f;  // density 0.8, reference 51: quotient 0.8 / 51
    const float result = Cmp_FeatLv3Gray(&both, &both);
    float gray = 51.0f;
    const float reference = 51.0f;
    EXPECT_EQ(bits(result), bits(Cmp_FeatLv3Gray(&gray, &reference)));
    EXPECT_EQ(bits(both), bits(gray));
}

}  // namespace
