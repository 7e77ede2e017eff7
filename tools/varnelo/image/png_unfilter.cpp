// SPDX-License-Identifier: MIT
// The five PNG filters undone, a piece of a row at a time.
#include "png_unfilter.hpp"

#include <cstring>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

namespace varnelo::image {
namespace {

// Paeth's predictor without branches: random image data defeats their
// prediction.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
    const int p = static_cast<int>(b) - static_cast<int>(c);
    const int q = static_cast<int>(a) - static_cast<int>(c);
    const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
    const unsigned useB = 0u - static_cast<unsigned>(pb <= pc);
    const unsigned useA = 0u - static_cast<unsigned>((pa <= pb) & (pa <= pc));
    const unsigned bc = (b & useB) | (c & ~useB);
    return (a & useA) | (bc & ~useA);
}

inline unsigned predict(int type, unsigned a, unsigned b, unsigned c) {
    if (type == 1) return a;
    if (type == 3) return (a + b) >> 1;
    return paeth(a, b, c);
}

// Sub, Average and Paeth over whole groups of N bytes from `from`, the
// bytes N to the left kept in registers: each byte waits only on the byte N
// places before it.  The first group's left neighbours come from memory,
// those of the row's first pixel being zeros.
template <int Type, unsigned N>
void unfilterFixed(const std::uint8_t* raw, const std::uint8_t* prior, std::uint8_t* out,
                   std::size_t from, std::size_t n) {
    unsigned left[N] = {}, upLeft[N] = {};
    for (unsigned c = 0; c < N; ++c)
        if (from + c >= N) {
            left[c] = out[from + c - N];
            upLeft[c] = prior[from + c - N];
        }
    prior += from;
    out += from;
    for (std::size_t i = 0; i < n; i += N) {
        for (unsigned c = 0; c < N; ++c) {
            const unsigned b = prior[i + c];
            left[c] = (raw[i + c] + predict(Type, left[c], b, upLeft[c])) & 0xffu;
            out[i + c] = static_cast<std::uint8_t>(left[c]);
            upLeft[c] = b;
        }
    }
}

#if defined(__GNUC__) && defined(__has_builtin)
#    if __has_builtin(__builtin_shufflevector)
#        define VARNELO_BYTE_VECTORS 1
#    endif
#endif
#ifdef VARNELO_BYTE_VECTORS

// Sixteen bytes in one register of any vector unit (SSE2, NEON, SIMD128).
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

// x moved up by K bytes, zeros below: y[i] = x[i - K].
template <int K>
Bytes16 up(Bytes16 x) {
    const Bytes16 zero = {};
    return __builtin_shufflevector(zero, x, 16 - K, 17 - K, 18 - K, 19 - K, 20 - K,
                                   21 - K, 22 - K, 23 - K, 24 - K, 25 - K, 26 - K, 27 - K,
                                   28 - K, 29 - K, 30 - K, 31 - K);
}

// x moved down by K bytes, zeros above: y[i] = x[i + K].
template <int K>
Bytes16 down(Bytes16 x) {
    const Bytes16 zero = {};
    return __builtin_shufflevector(x, zero, K, K + 1, K + 2, K + 3, K + 4, K + 5, K + 6,
                                   K + 7, K + 8, K + 9, K + 10, K + 11, K + 12, K + 13,
                                   K + 14, K + 15);
}

// The last whole pixel of x's 16 / N, repeated: y[i] = x[16 / N * N - N + i % N].
// By shifts, which every vector unit has (a byte shuffle SSE2 lacks).
template <unsigned N>
Bytes16 lastPixel(Bytes16 x) {
    Bytes16 firstPixel = {};
    for (unsigned i = 0; i < N; ++i) firstPixel[i] = 0xff;
    Bytes16 y = down<16 / N * N - N>(x) & firstPixel;
    y |= up<N>(y);
    y |= up<2 * N>(y);
    if constexpr (4 * N < 16) y |= up<4 * N>(y);
    return y;
}

// Sub over the piece's first bytes, 16 / N pixels (15 or 16 bytes) a step:
// each step's bytes summed N, 2N and 4N bytes back within it (every
// byte then holds the sum of its channel up to the step's start), plus the
// pixel before the step repeated.  Returns how many bytes it undid.
template <unsigned N>
std::size_t subVectors(const std::uint8_t* raw, std::uint8_t* out, std::size_t from,
                       std::size_t n) {
    constexpr std::size_t kStep = 16 / N * N;
    if (n < 16) return 0;
    std::uint8_t before[16] = {};
    for (unsigned i = 0; i < 16; ++i)
        if (from + i % N >= N) before[i] = out[from - N + i % N];
    Bytes16 left;
    std::memcpy(&left, before, 16);
    out += from;
    std::size_t i = 0;
    for (; i + 16 <= n; i += kStep) {
        Bytes16 x;
        std::memcpy(&x, raw + i, 16);
        x += up<N>(x);
        x += up<2 * N>(x);
        x += up<4 * N>(x);
        const Bytes16 last = lastPixel<N>(x);  // what the next step adds
        x += left;
        std::memcpy(out + i, &x, 16);
        left += last;
    }
    return i;
}

typedef std::int16_t Words8 __attribute__((vector_size(16)));

// The K bytes at p (4 or 8), widened to the low lanes.
template <unsigned K>
Words8 widen(const std::uint8_t* p) {
#    if defined(__SSE2__)
    __m128i x;
    if constexpr (K == 4) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        x = _mm_cvtsi32_si128(v);
    } else {
        x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
    return reinterpret_cast<Words8>(_mm_unpacklo_epi8(x, _mm_setzero_si128()));
#    else
    Bytes16 x = {};
    std::memcpy(&x, p, K);
    return __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7),
                                   Words8);
#    endif
}

// The low K lanes of x (each 0 to 255) stored as bytes at p.
template <unsigned K>
void narrow(std::uint8_t* p, Words8 x) {
#    if defined(__SSE2__)
    const __m128i words = reinterpret_cast<__m128i>(x),
                  bytes = _mm_packus_epi16(words, words);
    if constexpr (K == 4) {
        const std::int32_t v = _mm_cvtsi128_si32(bytes);
        std::memcpy(p, &v, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
    }
#    else
    typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
    const Bytes8 bytes = __builtin_convertvector(x, Bytes8);
    std::memcpy(p, &bytes, K);
#    endif
}

inline Words8 magnitude(Words8 x) { return x > -x ? x : -x; }

// Paeth over whole groups of N bytes (N up to 8) from `from`, one group a
// step in 16-bit lanes: the predictor's chain from one pixel to the next is
// the pixel's own, the neighbours above being loaded beside it.  Each step
// reads and writes 4 or 8 bytes, so it stops that many bytes before the
// piece's end.  Returns how many bytes it undid.
template <unsigned N>
std::size_t paethVectors(const std::uint8_t* raw, const std::uint8_t* prior,
                         std::uint8_t* out, std::size_t from, std::size_t n) {
    constexpr unsigned K = N <= 4 ? 4 : 8;
    if (n < K || (from != 0 && from < N)) return 0;
    Words8 a = {}, c = {};
    if (from != 0) {
        a = widen<K>(out + from - N);
        c = widen<K>(prior + from - N);
    }
    prior += from;
    out += from;
    std::size_t i = 0;
    for (; i + K <= n; i += N) {
        const Words8 b = widen<K>(prior + i), r = widen<K>(raw + i);
        // p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
        const Words8 bc = b - c, ac = a - c;
        const Words8 pa = magnitude(bc), pb = magnitude(ac), pc = magnitude(ac + bc);
        const Words8 notA = (pa > pb) | (pa > pc), useC = pb > pc;
        const Words8 bOrC = b ^ ((b ^ c) & useC);
        a = (r + (a ^ ((a ^ bOrC) & notA))) & 0xff;
        narrow<K>(out + i, a);
        c = b;
    }
    return i;
}

#endif

template <unsigned N>
void unfilterPixels(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                    std::uint8_t* out, std::size_t from, std::size_t n) {
    if (type == 1)
        unfilterFixed<1, N>(raw, prior, out, from, n);
    else if (type == 3)
        unfilterFixed<3, N>(raw, prior, out, from, n);
    else
        unfilterFixed<4, N>(raw, prior, out, from, n);
}

// Byte by byte, the neighbours from memory: any pixel size, any split.
void unfilterAny(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                 std::uint8_t* out, std::size_t from, std::size_t n, unsigned bpp) {
    for (std::size_t i = from; i < from + n; ++i) {
        const unsigned a = i >= bpp ? out[i - bpp] : 0, b = prior[i],
                       c = i >= bpp ? prior[i - bpp] : 0;
        out[i] = static_cast<std::uint8_t>(raw[i - from] + predict(type, a, b, c));
    }
}

}  // namespace

bool unfilterPiece(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                   std::uint8_t* out, std::size_t from, std::size_t n,
                   unsigned pixelBytes) {
    switch (type) {
        case 0:
            std::memcpy(out + from, raw, n);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i)
                out[from + i] = static_cast<std::uint8_t>(raw[i] + prior[from + i]);
            return true;
        case 1:
        case 3:
        case 4: {
            std::size_t done = 0;
#ifdef VARNELO_BYTE_VECTORS
            if (type == 1 && pixelBytes == 3) done = subVectors<3>(raw, out, from, n);
            if (type == 1 && pixelBytes == 4) done = subVectors<4>(raw, out, from, n);
            if (type == 4 && pixelBytes == 3)
                done = paethVectors<3>(raw, prior, out, from, n);
            if (type == 4 && pixelBytes == 4)
                done = paethVectors<4>(raw, prior, out, from, n);
            if (type == 4 && pixelBytes == 6)
                done = paethVectors<6>(raw, prior, out, from, n);
            if (type == 4 && pixelBytes == 8)
                done = paethVectors<8>(raw, prior, out, from, n);
            raw += done;
            from += done;
            n -= done;
#endif
            // Whole pixels in registers, a partial one at the end from memory.
            const std::size_t whole =
                pixelBytes == 3 || pixelBytes == 4 ? n - n % pixelBytes : 0;
            if (pixelBytes == 3)
                unfilterPixels<3>(type, raw, prior, out, from, whole);
            else if (pixelBytes == 4)
                unfilterPixels<4>(type, raw, prior, out, from, whole);
            unfilterAny(type, raw + whole, prior, out, from + whole, n - whole,
                        pixelBytes);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace varnelo::image
