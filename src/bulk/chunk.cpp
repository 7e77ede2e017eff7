// SPDX-License-Identifier: MIT
#include "chunk.hpp"

#include <cmath>
#include <initializer_list>

#if defined(__wasm_simd128__)
#    include <wasm_simd128.h>
#endif

#include "../kernels.hpp"
#include "../measures.hpp"

namespace varnelo::bulk {
namespace {

VARNELO_INLINE constexpr std::uint32_t channel(std::uint32_t word, unsigned shift) {
    return (word >> shift) & 0xFFu;
}

// The colour bytes of a word, in a record otherwise zero.
VARNELO_INLINE ColorFeature colourOf(std::uint32_t word, const Layout& l) {
    ColorFeature f{};
    f.red = static_cast<std::uint8_t>(channel(word, l.red));
    f.green = static_cast<std::uint8_t>(channel(word, l.green));
    f.blue = static_cast<std::uint8_t>(channel(word, l.blue));
    return f;
}

VARNELO_INLINE ColorFeature recordOf(const Chunk::Side& s, std::size_t j,
                                     const Layout& l) {
    ColorFeature f = colourOf(s.colour[j], l);
    f.c = s.c[j];
    f.m = s.m[j];
    f.y = s.y[j];
    f.k = s.k[j];
    return f;
}

// RgbDistance's key for B's word against A's, the channels scaled in place.
VARNELO_INLINE double rgbRoot(const Chunk& x, std::size_t j, const Layout& l) {
    const std::uint32_t a = x.a.colour[j], b = x.b.colour[j];
    const auto gap = [&](unsigned shift) {
        return static_cast<double>(scaledSingle(b, shift)) -
               static_cast<double>(scaledSingle(a, shift));
    };
    return RgbDistance::distance(rgbKey(gap(l.red), gap(l.green), gap(l.blue)));
}

// The root of squares of small numbers is never NaN: capped() is one
// minimum instruction.
VARNELO_INLINE double rgbDistance(const Chunk& x, std::size_t j, const Layout& l) {
    const double d = rgbRoot(x, j, l);
    return d < 1.0 ? d : 1.0;
}

VARNELO_INLINE double lineDistance(const Chunk& x, std::size_t j, const Layout& l) {
    const BlackLineDistance batch(colourOf(x.b.colour[j], l));
    return capped(batch.distance(batch.key(channelsOf(colourOf(x.a.colour[j], l)))));
}

VARNELO_INLINE void rgbValues(const Chunk& x, std::size_t n, const Layout& l,
                              float* out) {
    // No NaN to replace.  Rounded, then capped, on eight lanes at once:
    // rounding is monotonic and keeps 1.
    for (std::size_t j = 0; j < n; ++j) {
        const float d = static_cast<float>(rgbRoot(x, j, l));
        out[j] = d < 1.0f ? d : 1.0f;
    }
}

VARNELO_INLINE void lineValues(const Chunk& x, std::size_t n, const Layout& l,
                               float* out) {
    for (std::size_t j = 0; j < n; ++j) out[j] = toSingle(lineDistance(x, j, l));
}

// The inks Rgb2Cmyk_Max gives each colour, raised to the floor if asked.
VARNELO_INLINE void convertSide(Chunk::Side& s, std::size_t n, const Layout& l,
                                bool clamp) {
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t w = s.colour[j];
        Inks u = convertedInksInLoop(static_cast<std::int32_t>(channel(w, l.red)),
                                     static_cast<std::int32_t>(channel(w, l.green)),
                                     static_cast<std::int32_t>(channel(w, l.blue)));
        if (clamp) u = atLeast(u, kConvFloor);
        s.c[j] = u.c;
        s.m[j] = u.m;
        s.y[j] = u.y;
        s.k[j] = u.k;
    }
}

// InkRatio(B).of(A's inks).
VARNELO_INLINE float inkRatio(const Chunk& x, std::size_t j) {
    return varnelo::inkRatio(Inks{x.b.c[j], x.b.m[j], x.b.y[j], x.b.k[j]},
                             Inks{x.a.c[j], x.a.m[j], x.a.y[j], x.a.k[j]});
}

// Scores, as scoreValue gives them without a list: first the distances,
// then the ratios and the scores, each a loop of its own.
template <std::int32_t kType>
VARNELO_INLINE void scoreValues(const Chunk& x, std::size_t n, const Layout& l,
                                float* out, float* ratios) {
    // The compare types of a distance; values() passes the others as 2.
    constexpr bool kScaled = kType != 2;
    double distance[Chunk::kSize];
    if constexpr (kScaled)
        for (std::size_t j = 0; j < n; ++j) {
            if constexpr (kType == 0)
                distance[j] = rgbDistance(x, j, l);
            else if constexpr (kType == 1)
                distance[j] = lineDistance(x, j, l);
            else
                distance[j] = capped(InkLineDistance(recordOf(x.b, j, l))
                                         .distance(inks(recordOf(x.a, j, l))));
        }
    for (std::size_t j = 0; j < n; ++j) {
        const float own = inkRatio(x, j);
        ratios[j] = toSingle(own);
        out[j] = toSingle(kScaled ? scoreOf(own, distance[j]) : own);
    }
}

// RGB rows into colour words, the last byte of a word whatever follows the
// row: the measures mask it off.  Stride 0 is one row.
VARNELO_INLINE void rowWords(std::uint32_t* words, const unsigned char* p,
                             std::size_t stride, std::size_t n) {
    std::size_t j = 0;
    if (stride == 0) {
        const std::uint32_t word = rowWord(p);
        for (; j < n; ++j) words[j] = word;
    } else if (stride == 3) {
#if defined(__wasm_simd128__)
        // Sixteen bytes hold five rows and a bit: one shuffle spreads four.
        for (; j + 6 <= n; j += 4) {
            using Bytes = unsigned char __attribute__((vector_size(16)));
            Bytes rows;
            std::memcpy(&rows, p + 3 * j, sizeof rows);
            const Bytes spread = __builtin_shufflevector(rows, rows, 0, 1, 2, 3, 3, 4, 5,
                                                         6, 6, 7, 8, 9, 9, 10, 11, 12);
            std::memcpy(words + j, &spread, sizeof spread);
        }
#endif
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

VARNELO_INLINE void values(const Task& t, Chunk& x, std::size_t n, float* out,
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

#if VARNELO_WIDE
// Packed rows eight at a time: the 24 bytes of eight rows, read as two
// halves of 16 from bytes 0 and 8 so that nothing past them is read, spread
// into eight words by one byte shuffle.
VARNELO_WIDE_TARGET void avx2Words(std::uint32_t* words, const unsigned char* p,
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

VARNELO_WIDE_TARGET void avx2Values(const Task& t, Chunk& x, std::size_t n, float* out,
                                    float* ratios) {
    values(t, x, n, out, ratios);
}

// Eight packed rows, rows 0 to 3 in the low half and 4 to 7 in the high
// one, read as avx2Words reads them.
VARNELO_WIDE_TARGET inline __m256i eightRows(const unsigned char* q) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Channel c of the eight rows, scaled as scaledNumerator() scales it.
VARNELO_WIDE_TARGET inline __m256i numerators(__m256i rows, int c) {
    const __m256i spread = _mm256_setr_epi8(
        static_cast<char>(c), -1, -1, -1, static_cast<char>(3 + c), -1, -1, -1,
        static_cast<char>(6 + c), -1, -1, -1, static_cast<char>(9 + c), -1, -1, -1,
        static_cast<char>(4 + c), -1, -1, -1, static_cast<char>(7 + c), -1, -1, -1,
        static_cast<char>(10 + c), -1, -1, -1, static_cast<char>(13 + c), -1, -1, -1);
    const __m256 x = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(rows, spread));
    return _mm256_cvtps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(kInv255Numerator)));
}

// Four doubles for the kernels, wrapped: clang refuses to pass or return
// an AVX vector itself through a function compiled without AVX, even one
// inlined.
struct FourDoubles {
    __m256d v;
};
VARNELO_WIDE_TARGET inline FourDoubles operator+(FourDoubles x, FourDoubles y) {
    return {_mm256_add_pd(x.v, y.v)};
}
VARNELO_WIDE_TARGET inline FourDoubles operator*(FourDoubles x, FourDoubles y) {
    return {_mm256_mul_pd(x.v, y.v)};
}

// rgbKey() of eight pairs, in units of 2^-62: rows 0 to 3 in low, 4 to 7
// in high.
VARNELO_WIDE_TARGET inline void eightKeys(const unsigned char* a, const unsigned char* b,
                                          __m256d& low, __m256d& high) {
    const __m256i ra = eightRows(a), rb = eightRows(b);
    FourDoubles gapLow[3], gapHigh[3];
    for (int c = 0; c < 3; ++c) {
        const __m256i gap = _mm256_sub_epi32(numerators(rb, c), numerators(ra, c));
        gapLow[c] = {_mm256_cvtepi32_pd(_mm256_castsi256_si128(gap))};
        gapHigh[c] = {_mm256_cvtepi32_pd(_mm256_extracti128_si256(gap, 1))};
    }
    low = rgbKey(gapLow[0], gapLow[1], gapLow[2]).v;
    high = rgbKey(gapHigh[0], gapHigh[1], gapHigh[2]).v;
}

// The distances of eight keys, rounded and capped as rgbValues() does;
// the root of 2^62 times the key is 2^31 times its root, to the bit.
VARNELO_WIDE_TARGET inline void storeDistances(float* out, __m256d low, __m256d high) {
    const __m256 d = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sqrt_pd(high)),
                                     _mm256_cvtpd_ps(_mm256_sqrt_pd(low)));
    const __m256 scaled = _mm256_mul_ps(d, _mm256_set1_ps(0x1p-31f));
    _mm256_storeu_ps(out, _mm256_min_ps(scaled, _mm256_set1_ps(1.0f)));
}

// Packed rows read in place, eight pairs at a time, with no chunk between.
// Each round takes the roots of the keys of the round before: the square
// roots, slow to come, overlap the next keys instead of stalling them.
VARNELO_WIDE_TARGET std::size_t avx2PackedRgb(const unsigned char* a,
                                              const unsigned char* b, std::size_t n,
                                              float* out) {
    const std::size_t end = n & ~std::size_t{7};
    if (end == 0) return 0;
    __m256d low, high;
    eightKeys(a, b, low, high);
    for (std::size_t j = 8; j < end; j += 8) {
        __m256d nextLow, nextHigh;
        eightKeys(a + 3 * j, b + 3 * j, nextLow, nextHigh);
        storeDistances(out + j - 8, low, high);
        low = nextLow;
        high = nextHigh;
    }
    storeDistances(out + end - 8, low, high);
    return end;
}
#endif

#if defined(__wasm_simd128__)
using Doubles = double __attribute__((vector_size(16)));

// Channel c of the four rows in the first twelve bytes, scaled as
// scaledSingle() scales it: the key comes out in its own units, with no
// scaling back after the root.
inline v128_t scaled(v128_t rows, int c) {
    const v128_t spread = wasm_i8x16_make(static_cast<std::int8_t>(c), -1, -1, -1,
                                          static_cast<std::int8_t>(3 + c), -1, -1, -1,
                                          static_cast<std::int8_t>(6 + c), -1, -1, -1,
                                          static_cast<std::int8_t>(9 + c), -1, -1, -1);
    const v128_t x = wasm_f32x4_convert_i32x4(wasm_i8x16_swizzle(rows, spread));
    return wasm_f32x4_mul(x, wasm_f32x4_splat(kInv255));
}

// The differences of two pairs of scaled channels, lanes 0 and 1 (or 2
// and 3 with high): exact, as both are multiples of 2^-31 within 0 and 1,
// so at most 32 bits apart.
inline Doubles gaps(v128_t b, v128_t a, bool high) {
    if (high) {
        b = wasm_i32x4_shuffle(b, b, 2, 3, 2, 3);
        a = wasm_i32x4_shuffle(a, a, 2, 3, 2, 3);
    }
    return reinterpret_cast<Doubles>(wasm_f64x2_promote_low_f32x4(b)) -
           reinterpret_cast<Doubles>(wasm_f64x2_promote_low_f32x4(a));
}

// Two keys' distances, rounded to single precision by one instruction
// where the compiler would round each lane apart.
inline v128_t roundedRoots(Doubles key) {
    return wasm_f32x4_demote_f64x2_zero(wasm_f64x2_sqrt(reinterpret_cast<v128_t>(key)));
}

// Packed rows four at a time, read sixteen bytes at a time (so while six
// rows remain).
std::size_t simd128PackedRgb(const unsigned char* a, const unsigned char* b,
                             std::size_t n, float* out) {
    std::size_t j = 0;
    for (; j + 6 <= n; j += 4) {
        const v128_t ra = wasm_v128_load(a + 3 * j), rb = wasm_v128_load(b + 3 * j);
        v128_t sa[3], sb[3];
        for (int c = 0; c < 3; ++c) {
            sa[c] = scaled(ra, c);
            sb[c] = scaled(rb, c);
        }
        const Doubles low = rgbKey(gaps(sb[0], sa[0], false), gaps(sb[1], sa[1], false),
                                   gaps(sb[2], sa[2], false));
        const Doubles high = rgbKey(gaps(sb[0], sa[0], true), gaps(sb[1], sa[1], true),
                                    gaps(sb[2], sa[2], true));
        const v128_t d = wasm_i64x2_shuffle(roundedRoots(low), roundedRoots(high), 0, 2);
        // pmin is one instruction where min also orders NaNs; there are none.
        wasm_v128_store(out + j, wasm_f32x4_pmin(wasm_f32x4_splat(1.0f), d));
    }
    return j;
}
#endif

}  // namespace

void fillRows(Chunk::Side& side, const unsigned char* rows, std::size_t stride,
              std::size_t n) {
#if VARNELO_WIDE
    if (wideLanes()) return avx2Words(side.colour, rows, stride, n);
#endif
    portableWords(side.colour, rows, stride, n);
}

std::size_t packedRgbDistances(const unsigned char* a, const unsigned char* b,
                               std::size_t n, float* out) {
#if VARNELO_WIDE
    if (wideLanes()) return avx2PackedRgb(a, b, n, out);
#elif defined(__wasm_simd128__)
    return simd128PackedRgb(a, b, n, out);
#endif
    (void)a;
    (void)b;
    (void)n;
    (void)out;
    return 0;
}

void chunkValues(const Task& t, Chunk& x, std::size_t n, float* out, float* ratios) {
#if VARNELO_WIDE
    if (wideLanes()) return avx2Values(t, x, n, out, ratios);
#endif
    portableValues(t, x, n, out, ratios);
}

}  // namespace varnelo::bulk
