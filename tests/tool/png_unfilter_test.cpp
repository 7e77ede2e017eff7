// SPDX-License-Identifier: MIT
// unfilterPiece against the filters as PNG defines them, byte by byte: every
// filter and pixel size, rows cut into two pieces at every place and into
// many small ones.
#include "png_unfilter.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

unsigned paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
              pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned>(a);
    return static_cast<unsigned>(pb <= pc ? b : c);
}

Bytes reference(int type, const Bytes& raw, const Bytes& prior, unsigned bpp) {
    Bytes out(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0, b = prior[i],
                  c = i >= bpp ? prior[i - bpp] : 0;
        const unsigned predicted = type == 0   ? 0
                                   : type == 1 ? static_cast<unsigned>(a)
                                   : type == 2 ? static_cast<unsigned>(b)
                                   : type == 3 ? static_cast<unsigned>((a + b) / 2)
                                               : paeth(a, b, c);
        out[i] = static_cast<std::uint8_t>(raw[i] + predicted);
    }
    return out;
}

// The row undone in pieces ending at each of `cuts` (ascending, the last
// the row's size).
Bytes inPieces(int type, const Bytes& raw, const Bytes& prior, unsigned bpp,
               const std::vector<std::size_t>& cuts) {
    Bytes out(raw.size(), 0xAA);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (!varnelo::image::unfilterPiece(type, raw.data() + from, prior.data(),
                                           out.data(), from, cut - from, bpp))
            std::abort();
        from = cut;
    }
    return out;
}

}  // namespace

int main() {
    std::mt19937 random(7);
    int failures = 0, rows = 0;
    for (unsigned bpp = 1; bpp <= 8; ++bpp)
        for (int type = 0; type <= 4; ++type) {
            const std::size_t n = bpp * (5 + random() % 40);
            Bytes raw(n), prior(n);
            for (auto& v : raw) v = static_cast<std::uint8_t>(random());
            for (auto& v : prior) v = static_cast<std::uint8_t>(random());
            const Bytes want = reference(type, raw, prior, bpp);
            std::vector<std::vector<std::size_t>> splits;
            for (std::size_t cut = 0; cut <= n; ++cut) splits.push_back({cut, n});
            std::vector<std::size_t> small;
            for (std::size_t at = 1 + random() % 5; at < n; at += 1 + random() % 20)
                small.push_back(at);
            small.push_back(n);
            splits.push_back(small);
            for (const auto& cuts : splits) {
                ++rows;
                if (inPieces(type, raw, prior, bpp, cuts) != want) {
                    std::printf(
                        "filter %d, %u bytes a pixel, %zu bytes: wrong when cut at %zu\n",
                        type, bpp, n, cuts[0]);
                    ++failures;
                }
            }
        }
    if (!varnelo::image::unfilterPiece(5, nullptr, nullptr, nullptr, 0, 0, 3))
        ++rows;
    else
        ++failures;
    std::printf("%d rows: %d wrong\n", rows, failures);
    return failures == 0 ? 0 : 1;
}
