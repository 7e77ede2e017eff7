// SPDX-License-Identifier: MIT
#include "chunk.hpp"

#include <cmath>
#include <initializer_list>

#include "../kernels.hpp"
#include "../measures.hpp"

// On x86-64 the loops are also built for AVX2, chosen at run time where the
// processor has it: twice the square roots and divisions per instruction,
// each the same IEEE operation, so the same bits.  No fused multiply-add:
// FMA is not enabled, and contraction is off anyway.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#    define VARNELO_BULK_AVX2 1
#    include <immintrin.h>
#endif

namespace varnelo::bulk {
namespace {

#if defined(__GNUC__)
#    define VARNELO_LOOP [[gnu::always_inline]] inline
#else
#    define VARNELO_LOOP inline
#endif

VARNELO_LOOP constexpr std::uint32_t channel(std::uint32_t word, unsigned shift) {
    return (word >> shift) & 0xFFu;
}

// A channel scaled by kInv255 and rounded to single precision, as the RGB
// distance takes it, from its byte left in place in the word: x * 2^shift
// times kInv255 * 2^-shift.  The product of 8 and 24 significant bits is
// exact in double, so the single-precision product, rounded once from the
// same exact value, is the same number; and it needs no table, whose lookups
// would not vectorise.
VARNELO_LOOP constexpr float scaledSingle(std::uint32_t word, unsigned shift) {
    const float inPlace =
        static_cast<float>(static_cast<std::int32_t>(word & (0xFFu << shift)));
    return inPlace * (kInv255 / static_cast<float>(1u << shift));
}

constexpr bool singleScalingIsExact() {
    for (unsigned shift : {0u, 8u, 16u})
        for (std::uint32_t x = 0; x < 256; ++x)
            if (static_cast<double>(scaledSingle(x << shift | 0xFF000000u, shift)) !=
                kScaledSingle[x])
                return false;
    return true;
}
static_assert(singleScalingIsExact());

// The colour bytes of a word, in a record otherwise zero.
VARNELO_LOOP ColorFeature colourOf(std::uint32_t word, const Layout& l) {
    ColorFeature f{};
    f.red = static_cast<std::uint8_t>(channel(word, l.red));
    f.green = static_cast<std::uint8_t>(channel(word, l.green));
    f.blue = static_cast<std::uint8_t>(channel(word, l.blue));
    return f;
}

VARNELO_LOOP ColorFeature recordOf(const Chunk::Side& s, std::size_t j, const Layout& l) {
    ColorFeature f = colourOf(s.colour[j], l);
    f.c = s.c[j];
    f.m = s.m[j];
    f.y = s.y[j];
    f.k = s.k[j];
    return f;
}

// RgbDistance's key for B's word against A's: b - a per channel.
VARNELO_LOOP double rgbKey(std::uint32_t a, std::uint32_t b, const Layout& l) {
    const auto gap = [&](unsigned shift) {
        return static_cast<double>(scaledSingle(b, shift)) -
               static_cast<double>(scaledSingle(a, shift));
    };
    const double dr = gap(l.red), dg = gap(l.green), db = gap(l.blue);
    return (dr * dr + dg * dg) + db * db;
}

VARNELO_LOOP double rgbRoot(const Chunk& x, std::size_t j, const Layout& l) {
    return RgbDistance::distance(rgbKey(x.a.colour[j], x.b.colour[j], l));
}

// The root of squares of small numbers is never NaN: capped() is one
// minimum instruction.
VARNELO_LOOP double rgbDistance(const Chunk& x, std::size_t j, const Layout& l) {
    const double d = rgbRoot(x, j, l);
    return d < 1.0 ? d : 1.0;
}

VARNELO_LOOP double lineDistance(const Chunk& x, std::size_t j, const Layout& l) {
    const BlackLineDistance batch(colourOf(x.b.colour[j], l));
    return capped(batch.distance(batch.key(channels(colourOf(x.a.colour[j], l)))));
}

VARNELO_LOOP void rgbValues(const Chunk& x, std::size_t n, const Layout& l, float* out) {
    // No NaN to replace.  Rounded, then capped, on eight lanes at once:
    // rounding is monotonic and keeps 1.
    for (std::size_t j = 0; j < n; ++j) {
        const float d = static_cast<float>(rgbRoot(x, j, l));
        out[j] = d < 1.0f ? d : 1.0f;
    }
}

VARNELO_LOOP void lineValues(const Chunk& x, std::size_t n, const Layout& l, float* out) {
    for (std::size_t j = 0; j < n; ++j) out[j] = toSingle(lineDistance(x, j, l));
}

// The inks Rgb2Cmyk_Max gives each colour, raised to the floor if asked.
// (max - x) / max in single precision is the fraction convertedInks rounds
// from (max - x) * (1 / max) (checked below): three divisions on eight
// lanes cost less than one on four and the products and conversions of
// double precision.  Black divides 0 by 1.
VARNELO_LOOP void convertSide(Chunk::Side& s, std::size_t n, const Layout& l,
                              bool clamp) {
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t w = s.colour[j];
        const auto r = static_cast<std::int32_t>(channel(w, l.red));
        const auto g = static_cast<std::int32_t>(channel(w, l.green));
        const auto b = static_cast<std::int32_t>(channel(w, l.blue));
        const std::int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const float divisor = static_cast<float>(max == 0 ? 1 : max);
        Inks u{static_cast<float>(max - r) / divisor,
               static_cast<float>(max - g) / divisor,
               static_cast<float>(max - b) / divisor,
               static_cast<float>(1.0 - max * static_cast<double>(kInv255))};
        if (clamp) u = atLeast(u, kConvFloor);
        s.c[j] = u.c;
        s.m[j] = u.m;
        s.y[j] = u.y;
        s.k[j] = u.k;
    }
}

constexpr bool singleQuotientIsTheConversion() {
    for (std::int32_t max = 1; max < 256; ++max)
        for (std::int32_t x = 0; x <= max; ++x)
            if (static_cast<float>(max - x) / static_cast<float>(max) !=
                static_cast<float>((max - x) * kReciprocal[static_cast<unsigned>(max)]))
                return false;
    return true;
}
static_assert(singleQuotientIsTheConversion());

// b / a in single precision is the double quotient rounded to single, as
// InkRatio takes it: 53 >= 2 * 24 + 2 bits, so rounding twice changes
// nothing; a NaN becomes the one NaN the results hold.  Eight lanes to a
// division instead of four.
VARNELO_LOOP float inkQuotient(const float* b, const float* a, std::size_t j) {
    return atLeast(b[j], kRatioFloor) / atLeast(a[j], kRatioFloor);
}

// InkRatio(B).of(A's inks), each ratio taken in turn.
VARNELO_LOOP float inkRatio(const Chunk& x, std::size_t j) {
    const float rc = inkQuotient(x.b.c, x.a.c, j), rm = inkQuotient(x.b.m, x.a.m, j),
                ry = inkQuotient(x.b.y, x.a.y, j), rk = inkQuotient(x.b.k, x.a.k, j);
    float ratio = rc;
    ratio = rm < ratio ? rm : ratio;
    ratio = ry < ratio ? ry : ratio;
    return rk < ratio ? rk : ratio;
}

// Scores, as scoreValue gives them without a list: first the distances,
// then the ratios and the scores, each a loop of its own.
template <std::int32_t kType>
VARNELO_LOOP void scoreValues(const Chunk& x, std::size_t n, const Layout& l, float* out,
                              float* ratios) {
    double distance[Chunk::kSize];
    for (std::size_t j = 0; j < n; ++j) {
        if constexpr (kType == 0)
            distance[j] = rgbDistance(x, j, l);
        else if constexpr (kType == 1)
            distance[j] = lineDistance(x, j, l);
        else if constexpr (kType == 4)
            distance[j] = capped(
                InkLineDistance(recordOf(x.b, j, l)).distance(inks(recordOf(x.a, j, l))));
        else
            distance[j] = 0.0;
    }
    for (std::size_t j = 0; j < n; ++j) {
        const float own = inkRatio(x, j);
        ratios[j] = toSingle(own);
        const double score = kType == 0 || kType == 1 || kType == 4
                                 ? (1.0 - distance[j]) * own
                                 : static_cast<double>(own);
        // Never below 0; a NaN score is passed on.
        out[j] = toSingle(0.0 <= score || score != score ? score : 0.0);
    }
}

// RGB rows into colour words, the last byte of a word whatever follows the
// row: the measures mask it off.  Stride 0 is one row.
VARNELO_LOOP void rowWords(std::uint32_t* words, const unsigned char* p,
                           std::size_t stride, std::size_t n) {
    std::size_t j = 0;
    if (stride == 0) {
        const std::uint32_t word = rowWord(p);
        for (; j < n; ++j) words[j] = word;
    } else if (stride == 3) {
        // Four packed rows are three words, read exactly.
        for (; j + 4 <= n; j += 4) {
            const unsigned char* q = p + 3 * j;
            const std::uint32_t x0 = littleWord(q), x1 = littleWord(q + 4),
                                x2 = littleWord(q + 8);
            words[j] = x0;
            words[j + 1] = x0 >> 24 | x1 << 8;
            words[j + 2] = x1 >> 16 | x2 << 16;
            words[j + 3] = x2 >> 8;
        }
    } else if (stride == 4) {
        for (; j < n; ++j) words[j] = rowWord(p + 4 * j);
    }
    for (; j < n; ++j) words[j] = rowWord(p + stride * j);
}

VARNELO_LOOP void values(const Task& t, Chunk& x, std::size_t n, float* out,
                         float* ratios) {
    if (t.measure == VARNELO_MEASURE_RGB) return rgbValues(x, n, t.layout, out);
    if (t.measure == VARNELO_MEASURE_LINE) return lineValues(x, n, t.layout, out);
    if (t.convert) {
        convertSide(x.a, n, t.layout, t.clamp);
        convertSide(x.b, n, t.layout, t.clamp);
    }
    switch (t.compareType) {
        case 0:
            return scoreValues<0>(x, n, t.layout, out, ratios);
        case 1:
            return scoreValues<1>(x, n, t.layout, out, ratios);
        case 4:
            return scoreValues<4>(x, n, t.layout, out, ratios);
        default:
            return scoreValues<2>(x, n, t.layout, out, ratios);
    }
}

void portableWords(std::uint32_t* words, const unsigned char* p, std::size_t stride,
                   std::size_t n) {
    rowWords(words, p, stride, n);
}

void portableValues(const Task& t, Chunk& x, std::size_t n, float* out, float* ratios) {
    values(t, x, n, out, ratios);
}

#if defined(VARNELO_BULK_AVX2)
// Packed rows eight at a time: the 24 bytes of eight rows, read as two
// halves of 16 from bytes 0 and 8 so that nothing past them is read, spread
// into eight words by one byte shuffle.
[[gnu::target("avx2")]] void avx2Words(std::uint32_t* words, const unsigned char* p,
                                       std::size_t stride, std::size_t n) {
    std::size_t j = 0;
    if (stride == 3) {
        const __m256i spread =
            _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                             4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        for (; j + 8 <= n; j += 8) {
            const unsigned char* q = p + 3 * j;
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
            const __m256i rows =
                _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + j),
                                _mm256_shuffle_epi8(rows, spread));
        }
    }
    rowWords(words + j, p + stride * j, stride, n - j);
}

[[gnu::target("avx2")]] void avx2Values(const Task& t, Chunk& x, std::size_t n,
                                        float* out, float* ratios) {
    values(t, x, n, out, ratios);
}
#endif

#if defined(VARNELO_BULK_AVX2)
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void fillRows(Chunk::Side& side, const unsigned char* rows, std::size_t stride,
              std::size_t n) {
#if defined(VARNELO_BULK_AVX2)
    if (hasAvx2()) return avx2Words(side.colour, rows, stride, n);
#endif
    portableWords(side.colour, rows, stride, n);
}

void chunkValues(const Task& t, Chunk& x, std::size_t n, float* out, float* ratios) {
#if defined(VARNELO_BULK_AVX2)
    if (hasAvx2()) return avx2Values(t, x, n, out, ratios);
#endif
    portableValues(t, x, n, out, ratios);
}

}  // namespace varnelo::bulk
