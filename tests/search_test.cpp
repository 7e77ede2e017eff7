// SPDX-License-Identifier: MIT
// The alternate-colour search against what it means, built from the
// library's own calls without a list: each alternative converted with the
// floor and measured alone, the best kept, A measured last.  The lists make
// ties hard (one hue in many intensities lies on one line through black,
// repeats, black), and inkRatio may point into the inputs, where every
// alternative's write changes what the next one reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "support.hpp"

using test::bits;

namespace {

using Distance = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*);

unsigned countOf(const AltColorList* l) { return varnelo_alternatives_read(l); }

// Reads the list as it is now: an inkRatio inside it changes it.
ColorFeature alternative(const AltColorList* l, unsigned i) {
    PackedColor word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(l) + 4 + 4 * i, 4);
    ColorFeature w{};
    Rgb2Cmyk_Max(static_cast<std::uint8_t>(word >> 24),
                 static_cast<std::uint8_t>(word >> 16),
                 static_cast<std::uint8_t>(word >> 8), &w, 1);
    return w;
}

float searched(Distance d, const ColorFeature& a, const ColorFeature& b,
               const AltColorList* l) {
    float best = 1.0f;
    for (unsigned i = 0, n = countOf(l); i < n; ++i) {
        const ColorFeature w = alternative(l, i);
        const float x = d(&w, &b, nullptr);
        if (!(x > best)) best = x;
    }
    const float own = d(&a, &b, nullptr);
    return best < own || std::isnan(own) ? best : own;
}

float searched(const ColorFeature* a, const ColorFeature* b, const AltColorList* l,
               int32_t type, float* ratio) {
    float best = 0.0f;
    for (unsigned i = 0, n = countOf(l); i < n; ++i) {
        const ColorFeature w = alternative(l, i);
        const float s = Cmp_FeatLv3CMYK(&w, b, nullptr, type, ratio);
        if (!(s < best) && !std::isnan(s)) best = s;
    }
    const float own = Cmp_FeatLv3CMYK(a, b, nullptr, type, ratio);
    return best <= own || std::isnan(own) ? own : best;
}

AltColorList hardList(test::Random& rnd, const ColorFeature& b) {
    AltColorList l = test::list({});
    for (auto& c : l.colors) c = rnd.next();
    const unsigned hr = 1 + rnd.next() % 8, hg = rnd.next() % 8, hb = rnd.next() % 8;
    const unsigned kind = rnd.next() % 4;
    for (PackedColor& c : l.colors) {
        const unsigned f = 1 + rnd.next() % 31;
        switch (kind) {
            case 0:  // one hue, many intensities
                c = test::pack({hr * f, hg * f, hb * f}, rnd.next());
                break;
            case 1:  // B's hue, brighter and darker
                c = test::pack({b.red * f / 16 % 256, b.green * f / 16 % 256,
                                b.blue * f / 16 % 256});
                break;
            case 2:  // repeats and black
                c = rnd.next() % 3 == 0 ? 0u : l.colors[0];
                break;
            default:
                break;
        }
    }
    const unsigned pick = rnd.next() % 8;
    l.count = pick == 0 ? rnd.countAbove() : rnd.countWithin();
    return l;
}

TEST(Search, DistancesAreTheBestOfEachColourAlone) {
    test::Random rnd{0xA17E};
    for (int n = 0; n < 20000; ++n) {
        const ColorFeature a = test::record(rnd.colour()), b = test::record(rnd.colour());
        const AltColorList l = hardList(rnd, b);
        for (Distance d : {cmp_featLv2, cmp_featLv3PointToLine})
            ASSERT_EQ(bits(d(&a, &b, &l)), bits(searched(d, a, b, &l))) << n;
    }
}

TEST(Search, ScoresAreTheBestOfEachColourAlone) {
    test::Random rnd{0x5C0E};
    for (int n = 0; n < 5000; ++n) {
        ColorFeature a = test::record(rnd.colour()), b = test::record(rnd.colour());
        if (n % 10 == 0) b.m = test::fromBits(0xFFC00000);  // a NaN ink
        if (n % 10 == 1) b.k = test::fromBits(0x7F800000);  // an infinite one
        const AltColorList l = hardList(rnd, b);
        for (int32_t type : {0, 1, 2, 3, 4, -1}) {
            float r1 = 0, r2 = 0;
            const float s1 = Cmp_FeatLv3CMYK(&a, &b, &l, type, &r1);
            const float s2 = searched(&a, &b, &l, type, &r2);
            ASSERT_EQ(bits(s1), bits(s2)) << n << " type " << type;
            ASSERT_EQ(bits(r1), bits(r2)) << n << " type " << type;
        }
    }
}

// A, B and the list side by side, as a host might lay them out.
struct Inputs {
    ColorFeature a, b;
    AltColorList list;
};

TEST(Search, InkRatioInsideTheInputsIsWrittenByEveryAlternative) {
    const std::size_t targets[] = {
        offsetof(Inputs, a) + offsetof(ColorFeature, k),
        offsetof(Inputs, b) + offsetof(ColorFeature, c),
        offsetof(Inputs, b) + offsetof(ColorFeature, k),
        offsetof(Inputs, b) + offsetof(ColorFeature, blue),
        offsetof(Inputs, list) + offsetof(AltColorList, colors) + 4 * 2,
    };
    test::Random rnd{0xA11A5};
    for (int n = 0; n < 2000; ++n) {
        Inputs start;
        start.a = test::record(rnd.colour());
        start.b = test::record(rnd.colour());
        start.list = hardList(rnd, start.b);
        start.list.count = static_cast<std::uint8_t>(4 + rnd.next() % 27);
        for (std::size_t at : targets)
            for (int32_t type : {0, 1, 2, 4}) {
                Inputs x = start, y = start;
                auto* rx =
                    reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&x) + at);
                auto* ry =
                    reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&y) + at);
                const float s1 = Cmp_FeatLv3CMYK(&x.a, &x.b, &x.list, type, rx);
                const float s2 = searched(&y.a, &y.b, &y.list, type, ry);
                ASSERT_EQ(bits(s1), bits(s2)) << n << " at " << at << " type " << type;
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << n << " at " << at;
            }
    }
}

}  // namespace
