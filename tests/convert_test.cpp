// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "support.hpp"

using test::bits;

namespace {

// Checks the colour conversion against a table of exact ink bit patterns, one named test per row,
// and then the promises around it: bytes outside the outputs stay untouched, high bits of wide
// arguments are ignored, and the clamp is a plain zero or non-zero switch. Inks are compared as
// bits, so even the tiny negative k of unfloored white must come out the same.
struct ConversionCase {
    const char* name;
    unsigned r, g, b;
    bool clamp;
    std::uint32_t c, m, y, k;  // expected bit patterns
};

// With the clamp on, an ink below this value is raised to it: pure red has c and k here, while its
// m and y stay at one.
constexpr std::uint32_t kFloor = 0x3B83126F;  // 0.004000000189989805
constexpr std::uint32_t kOne = 0x3F800000;

const ConversionCase kConversions[] = {
    {"black", 0, 0, 0, false, 0, 0, 0, kOne},
    {"black_floored", 0, 0, 0, true, kFloor, kFloor, kFloor, kOne},
    // k = 1 - 255 * kInv255 = -5.9138983e-08: the constant is above 1/255.
    {"white", 255, 255, 255, false, 0, 0, 0, 0xB37E0000},
    {"white_floored", 255, 255, 255, true, kFloor, kFloor, kFloor, kFloor},
    // k = 0.49803919
    {"zero_blue", 128, 64, 0, false, 0, 0x3F000000, kOne, 0x3EFEFEFE},
    {"zero_blue_floored", 128, 64, 0, true, kFloor, 0x3F000000, kOne, 0x3EFEFEFE},
    {"pure_red", 255, 0, 0, true, kFloor, kOne, kOne, kFloor},
    // m = 0.5, y = 0.75, k = 0.21568623
    {"orange", 200, 100, 50, true, kFloor, 0x3F000000, 0x3F400000, 0x3E5CDCDA},
};

// Parameterised test names come from the case name; print only that.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, FillsInksChannelsAndLargestChannel) {
    const ConversionCase& t = GetParam();
    const ColorFeature f = test::record({t.r, t.g, t.b}, t.clamp);
    EXPECT_EQ(bits(f.c), t.c);
    EXPECT_EQ(bits(f.m), t.m);
    EXPECT_EQ(bits(f.y), t.y);
    EXPECT_EQ(bits(f.k), t.k);
    EXPECT_EQ(f.red, t.r);
    EXPECT_EQ(f.green, t.g);
    EXPECT_EQ(f.blue, t.b);
    EXPECT_EQ(f.maxChannel, std::max({t.r, t.g, t.b}));
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Colours, Conversion, testing::ValuesIn(kConversions),
                         [](const auto& p) { return p.param.name; });

TEST(Conversion, LeavesEveryOtherByteAlone) {
    // Several fills are used because a stray write could happen to store the very value that one
    // fill had already put there.
    for (int fill : {0x00, 0xA5, 0xFF}) {
        ColorFeature before;
        std::memset(&before, fill, sizeof before);
        ColorFeature after = before;
        Rgb2Cmyk_Max(10, 200, 30, &after, 1);
        const auto* p = reinterpret_cast<const unsigned char*>(&before);
        const auto* q = reinterpret_cast<const unsigned char*>(&after);
        for (std::size_t i = 0; i < sizeof before; ++i) {
            // The conversion writes the four ink floats in bytes 0 to 15, the channels in 20 to 22
            // and maxChannel in 44. A change to the record's layout must be followed here.
            const bool written = i < 16 || (i >= 20 && i <= 22) || i == 44;
            if (!written) {
                EXPECT_EQ(p[i], q[i]) << "byte " << i;
            }
        }
    }
}

// A host whose prototype passes wider integers: only the low 8 bits count.
TEST(Conversion, KeepsLowEightBitsOfWideArguments) {
    using Wide = void (*)(unsigned, unsigned, unsigned, ColorFeature*, int32_t);
    const auto wide = reinterpret_cast<Wide>(reinterpret_cast<void (*)()>(&Rgb2Cmyk_Max));
    ColorFeature expected{}, actual{};
    Rgb2Cmyk_Max(255, 255, 255, &expected, 0);
    // Each argument ends in the byte 0xFF, so the result must be that of white. The next call
    // reduces to 128, 64, 0 in the same way.
    wide(0x1FF, 0x2FF, 0x3FF, &actual, 0);
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0);
    wide(0x100 | 128, 0xF00 | 64, 0x7700, &actual, 0);
    Rgb2Cmyk_Max(128, 64, 0, &expected, 0);
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0);
}

TEST(Conversion, AnyNonZeroClampAppliesTheFloor) {
    ColorFeature one{}, other{};
    Rgb2Cmyk_Max(255, 255, 255, &one, 1);
    // Unfloored white has all four inks below the floor, so if -7 were taken as off, every ink
    // would differ.
    Rgb2Cmyk_Max(255, 255, 255, &other, -7);
    EXPECT_EQ(std::memcmp(&one, &other, sizeof one), 0);
}

TEST(Frame, FnVarneloReturns42) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fnVarnelo(), 42);
}

}  // namespace
