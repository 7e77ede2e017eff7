// SPDX-License-Identifier: MIT
// The list is 128 bytes and nothing past it is ever read, whatever count
// says; count 0 is the same as no list.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support.hpp"

using test::bits;

namespace {

struct Results {
    std::uint32_t lv2, line, cmyk[6], ratio[6];
    bool operator==(const Results&) const = default;
};

Results runAll(const ColorFeature& a, const ColorFeature& b, const AltColorList* l) {
    Results r{};
    r.lv2 = bits(cmp_featLv2(&a, &b, l));
    r.line = bits(cmp_featLv3PointToLine(&a, &b, l));
    const int32_t types[6] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i) {
        float ratio = 0;
        r.cmyk[i] = bits(Cmp_FeatLv3CMYK(&a, &b, l, types[i], &ratio));
        r.ratio[i] = bits(ratio);
    }
    return r;
}

// An AltColorList whose last byte is the last readable byte of a page.
class GuardedList : public testing::Test {
protected:
    void SetUp() override {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base_ = static_cast<unsigned char*>(p);
        ASSERT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
        list_ = reinterpret_cast<AltColorList*>(base_ + page_ - sizeof(AltColorList));
    }
    void TearDown() override { munmap(base_, 2 * page_); }

    std::size_t page_ = 0;
    unsigned char* base_ = nullptr;
    AltColorList* list_ = nullptr;
};

TEST_F(GuardedList, CountAboveThirtyReadsThirty) {
    test::Random rnd{7};
    const ColorFeature a = test::record({200, 100, 50}), b = test::record({90, 40, 30});
    AltColorList thirty = test::list({});
    for (auto& c : thirty.colors) c = rnd.next();
    // only the last entry wins
    thirty.colors[VARNELO_MAX_ALTERNATIVES - 1] = test::pack({90, 40, 30});
    thirty.count = VARNELO_MAX_ALTERNATIVES;
    const Results expected = runAll(a, b, &thirty);
    for (unsigned count : {VARNELO_MAX_ALTERNATIVES + 1u, 100u, 255u}) {
        *list_ = thirty;
        list_->count = static_cast<std::uint8_t>(count);
        EXPECT_TRUE(runAll(a, b, list_) == expected) << count;
    }
    EXPECT_EQ(expected.lv2, 0u);
}

TEST(Lists, EmptyListIsNoList) {
    test::Random rnd{11};
    for (int n = 0; n < 200; ++n) {
        const ColorFeature a = test::record(rnd.colour()), b = test::record(rnd.colour());
        AltColorList garbage;
        for (auto& c : garbage.colors) c = rnd.next();
        garbage.header = rnd.next();
        garbage.count = 0;
        ASSERT_TRUE(runAll(a, b, &garbage) == runAll(a, b, nullptr));
    }
}

TEST(Lists, HeaderAndReservedBytesNeverMatter) {
    test::Random rnd{13};
    for (int n = 0; n < 200; ++n) {
        const test::Rgb ca = rnd.colour(), cb = rnd.colour();
        AltColorList l = test::list({rnd.next(), rnd.next(), rnd.next()});
        const Results clean = runAll(test::record(ca), test::record(cb), &l);
        l.header = rnd.next();
        l.padding[0] = l.padding[1] = l.padding[2] = 0xEE;
        ColorFeature a = test::record(ca, true, 0xFF), b = test::record(cb, true, 0x81);
        a.best = b.best = -1.0f;
        ASSERT_TRUE(runAll(a, b, &l) == clean);
    }
}

}  // namespace
