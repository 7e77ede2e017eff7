// SPDX-License-Identifier: MIT
// The five PNG filters undone, a piece of a row at a time.
#include "png_unfilter.hpp"

#include <cstring>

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
