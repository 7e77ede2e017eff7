// SPDX-License-Identifier: MIT
// The five PNG filters undone, a row at a time.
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

// Sub, Average and Paeth for N bytes a pixel, the pixel to the left kept in
// registers: each byte waits only on the byte N places before it.
template <int Type, unsigned N>
void unfilterFixed(const std::uint8_t* raw, const std::uint8_t* prior, std::uint8_t* out,
                   std::size_t n) {
    unsigned left[N] = {}, upLeft[N] = {};
    for (std::size_t i = 0; i < n; i += N) {
        for (unsigned c = 0; c < N; ++c) {
            const unsigned b = prior[i + c];
            unsigned p;
            if constexpr (Type == 1)
                p = left[c];
            else if constexpr (Type == 3)
                p = (left[c] + b) >> 1;
            else
                p = paeth(left[c], b, upLeft[c]);
            left[c] = (raw[i + c] + p) & 0xffu;
            out[i + c] = static_cast<std::uint8_t>(left[c]);
            upLeft[c] = b;
        }
    }
}

template <unsigned N>
void unfilterPixels(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                    std::uint8_t* out, std::size_t n) {
    if (type == 1)
        unfilterFixed<1, N>(raw, prior, out, n);
    else if (type == 3)
        unfilterFixed<3, N>(raw, prior, out, n);
    else
        unfilterFixed<4, N>(raw, prior, out, n);
}

void unfilterAny(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                 std::uint8_t* out, std::size_t n, unsigned bpp) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned a = i >= bpp ? out[i - bpp] : 0, b = prior[i],
                       c = i >= bpp ? prior[i - bpp] : 0;
        unsigned p;
        if (type == 1) {
            p = a;
        } else if (type == 3) {
            p = (a + b) >> 1;
        } else {
            p = paeth(a, b, c);
        }
        out[i] = static_cast<std::uint8_t>(raw[i] + p);
    }
}

}  // namespace

bool unfilterRow(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                 std::uint8_t* out, std::size_t rowBytes, unsigned pixelBytes) {
    switch (type) {
        case 0:
            std::memcpy(out, raw, rowBytes);
            return true;
        case 2:
            for (std::size_t i = 0; i < rowBytes; ++i)
                out[i] = static_cast<std::uint8_t>(raw[i] + prior[i]);
            return true;
        case 1:
        case 3:
        case 4:
            if (pixelBytes == 3)
                unfilterPixels<3>(type, raw, prior, out, rowBytes);
            else if (pixelBytes == 4)
                unfilterPixels<4>(type, raw, prior, out, rowBytes);
            else
                unfilterAny(type, raw, prior, out, rowBytes, pixelBytes);
            return true;
        default:
            return false;
    }
}

}  // namespace varnelo::image
