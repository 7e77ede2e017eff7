// SPDX-License-Identifier: MIT
// Calls every export with whatever bytes a host could hand over and aborts
// when a result breaks what the interface promises for any input.  Records,
// list and out-parameters live in heap blocks of exactly their size, so ASan
// reports any access past them.
//
// Input, front to back (missing bytes read as zero): record A (48 bytes),
// record B (48), the list (128, count included), compareType (4), gray (4),
// reference density (4), red, green, blue (1 each), clamp (4), shape (1).
// Shape bits 0-1 and 2-3 choose how A's and B's ink fractions are formed:
// 0 raw bytes, 1 converted from the record's own colour bytes (clamp from
// bit 4 for A, bit 5 for B), 2 special values (NaN, infinities, denormals,
// -0...), 3 fractions within 0 to 1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "support.hpp"
#include "varnelo.h"

namespace {

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_exports.cpp:%d: violated: %s\n", line, what);
    std::abort();
}

#define REQUIRE(cond)                       \
    do {                                    \
        if (!(cond)) fail(#cond, __LINE__); \
    } while (0)

using test::bits;
using test::fromBits;

// The input read front to back; past its end every byte is zero.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    template <class T>
    T get() {
        T value;
        auto* out = reinterpret_cast<unsigned char*>(&value);
        const std::size_t n = left_ < sizeof value ? left_ : sizeof value;
        if (n != 0) std::memcpy(out, data_, n);
        std::memset(out + n, 0, sizeof value - n);
        data_ += n;
        left_ -= n;
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

using Limits = std::numeric_limits<float>;

// Fractions ordinary arithmetic rarely meets, for shape 2.
const float kSpecial[16] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            Limits::denorm_min(),
                            Limits::min() / 2.0f,
                            Limits::min(),
                            Limits::max(),
                            Limits::infinity(),
                            -Limits::infinity(),
                            Limits::quiet_NaN(),
                            -Limits::quiet_NaN(),
                            fromBits(0xB37E0000),  // k of white, unfloored
                            fromBits(0x3B83126F),  // the conversion's floor
                            fromBits(0x3C23D70A),  // the ratio's floor
                            100.0f};

void shapeInks(ColorFeature& f, unsigned shape, bool clamp) {
    float* const inks[4] = {&f.c, &f.m, &f.y, &f.k};
    switch (shape & 3u) {
        case 1:
            Rgb2Cmyk_Max(f.red, f.green, f.blue, &f, clamp ? 1 : 0);
            break;
        case 2:
            for (float* ink : inks) *ink = kSpecial[bits(*ink) & 15u];
            break;
        case 3:
            for (float* ink : inks)
                *ink = static_cast<float>(bits(*ink) >> 8) / 16777215.0f;
            break;
        default:
            break;
    }
}

bool inksWithinUnit(const ColorFeature& f) {
    for (float ink : {f.c, f.m, f.y, f.k})
        if (!(ink >= 0.0f && ink <= 1.0f)) return false;
    return true;
}

// Heap copies of exactly the record's size.
template <class T>
std::unique_ptr<T> guarded(const T& value) {
    return std::make_unique<T>(value);
}

// The list a host means: a count of 0 is no list, one above the
// limit reads as the limit.
struct Meant {
    std::unique_ptr<AltColorList> capped;
    const AltColorList* get() const {
        return capped->count == 0 ? nullptr : capped.get();
    }
};

Meant meant(const AltColorList& list) {
    Meant m{guarded(list)};
    if (m.capped->count > VARNELO_MAX_ALTERNATIVES)
        m.capped->count = VARNELO_MAX_ALTERNATIVES;
    return m;
}

void checkConversion(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int32_t clamp,
                     const ColorFeature& prior) {
    const auto record = guarded(prior);
    Rgb2Cmyk_Max(r, g, b, record.get(), clamp);
    const auto* before = reinterpret_cast<const unsigned char*>(&prior);
    const auto* after = reinterpret_cast<const unsigned char*>(record.get());
    for (std::size_t i = 0; i < sizeof prior; ++i) {
        const bool written =
            i < offsetof(ColorFeature, reserved0) ||
            (i >= offsetof(ColorFeature, blue) && i <= offsetof(ColorFeature, red)) ||
            i == offsetof(ColorFeature, maxChannel);
        if (!written) REQUIRE(before[i] == after[i]);
    }
    REQUIRE(record->red == r && record->green == g && record->blue == b);
    REQUIRE(record->maxChannel == (r > g ? (r > b ? r : b) : (g > b ? g : b)));
    for (float ink : {record->c, record->m, record->y})
        REQUIRE(ink >= (clamp ? 0.004f : 0.0f) && ink <= 1.0f);
    REQUIRE(record->k >= (clamp ? 0.004f : -1e-7f) && record->k <= 1.0f);

    // The written fields depend on the arguments alone.
    auto again = guarded(prior);
    std::memset(again.get(), 0xA5, sizeof *again);
    Rgb2Cmyk_Max(r, g, b, again.get(), clamp);
    REQUIRE(bits(again->c) == bits(record->c) && bits(again->m) == bits(record->m) &&
            bits(again->y) == bits(record->y) && bits(again->k) == bits(record->k));
}

using Distance = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*);

// A distance, called twice: both calls must give the same bits.
float distance(Distance measure, const ColorFeature* a, const ColorFeature* b,
               const AltColorList* list) {
    const float first = measure(a, b, list);
    REQUIRE(bits(measure(a, b, list)) == bits(first));
    return first;
}

void checkDistances(const ColorFeature* a, const ColorFeature* b,
                    const AltColorList* list) {
    const Meant same = meant(*list);
    for (Distance measure : {&cmp_featLv2, &cmp_featLv3PointToLine}) {
        const float alone = distance(measure, a, b, nullptr);
        const float listed = distance(measure, a, b, list);
        REQUIRE(alone >= 0.0f && alone <= 1.0f);  // NaN fails too
        REQUIRE(listed >= 0.0f && listed <= 1.0f);
        REQUIRE(listed <= alone);
        REQUIRE(bits(distance(measure, a, b, same.get())) == bits(listed));
    }
}

struct Score {
    float score, ratio;
};

// A score, called twice with different bytes in *inkRatio beforehand: both
// calls must write it and give the same bits.
Score score(const ColorFeature* a, const ColorFeature* b, const AltColorList* list,
            std::int32_t type) {
    const auto ratio = std::make_unique<float>(fromBits(0x7FA00001));
    const float first = Cmp_FeatLv3CMYK(a, b, list, type, ratio.get());
    const float firstRatio = *ratio;
    *ratio = fromBits(0xFFA00002);
    REQUIRE(bits(Cmp_FeatLv3CMYK(a, b, list, type, ratio.get())) == bits(first));
    REQUIRE(bits(*ratio) == bits(firstRatio));
    return {first, firstRatio};
}

void checkScores(const ColorFeature* a, const ColorFeature* b, const AltColorList* list,
                 std::int32_t fuzzedType) {
    const bool unit = inksWithinUnit(*a) && inksWithinUnit(*b);
    const Meant same = meant(*list);
    for (std::int32_t type : {0, 1, 4, fuzzedType}) {
        const Score alone = score(a, b, nullptr, type);
        const Score listed = score(a, b, list, type);
        if (unit) {
            REQUIRE(alone.score >= 0.0f && listed.score >= 0.0f);
            REQUIRE(alone.ratio >= 0.01f && alone.ratio <= 100.0f);
        }
        REQUIRE(std::isnan(alone.score) || listed.score >= alone.score);
        // The ratio reported is always A's own.
        REQUIRE(bits(listed.ratio) == bits(alone.ratio));
        const Score meantScore = score(a, b, same.get(), type);
        REQUIRE(bits(meantScore.score) == bits(listed.score));
        REQUIRE(bits(meantScore.ratio) == bits(listed.ratio));
    }
}

void checkGray(float level, float reference) {
    const auto gray = std::make_unique<float>(level);
    const auto density = std::make_unique<const float>(reference);
    const float first = Cmp_FeatLv3Gray(gray.get(), density.get());
    const float quotient = *gray;
    *gray = level;
    REQUIRE(bits(Cmp_FeatLv3Gray(gray.get(), density.get())) == bits(first));
    REQUIRE(bits(*gray) == bits(quotient));
    REQUIRE(bits(*density) == bits(reference));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    ColorFeature a = in.get<ColorFeature>();
    ColorFeature b = in.get<ColorFeature>();
    const auto list = in.get<AltColorList>();
    const auto type = in.get<std::int32_t>();
    const auto gray = in.get<float>();
    const auto reference = in.get<float>();
    const auto red = in.get<std::uint8_t>();
    const auto green = in.get<std::uint8_t>();
    const auto blue = in.get<std::uint8_t>();
    const auto clamp = in.get<std::int32_t>();
    const auto shape = in.get<std::uint8_t>();
    shapeInks(a, shape, (shape & 0x10u) != 0);
    shapeInks(b, static_cast<unsigned>(shape) >> 2u, (shape & 0x20u) != 0);

    checkConversion(red, green, blue, clamp, a);

    const auto ga = guarded(a), gb = guarded(b);
    const auto gl = guarded(list);
    checkDistances(ga.get(), gb.get(), gl.get());
    checkScores(ga.get(), gb.get(), gl.get(), type);
    // The comparisons only read their records and the list.
    REQUIRE(std::memcmp(ga.get(), &a, sizeof a) == 0);
    REQUIRE(std::memcmp(gb.get(), &b, sizeof b) == 0);
    REQUIRE(std::memcmp(gl.get(), &list, sizeof list) == 0);

    checkGray(gray, reference);
    REQUIRE(fnVarnelo() == 42);
    return 0;
}
