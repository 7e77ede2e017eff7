// SPDX-License-Identifier: MIT
// The measure of varnelo diff alone: varnelo_compare_rgb over two
// 5600 x 3200 images of random pixels, in bands as the tool calls it, on the
// given thread counts.  Prints ns per pixel, the best of five runs.
// Usage: diff_measure [THREADS...]   (default: 1 0; 0 means every processor)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "varnelo_bulk.h"

int main(int argc, char** argv) {
    const std::size_t width = 5600, height = 3200, pixels = width * height;
    const std::size_t band = (std::size_t{1} << 20) / width * width;
    std::vector<std::uint8_t> a(pixels * 3), b(pixels * 3);
    std::mt19937 rng(13);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(rng());
        b[i] = static_cast<std::uint8_t>(
            std::clamp<int>(a[i] + static_cast<int>(rng() % 9) - 4, 0, 255));
    }
    std::vector<float> out(pixels);
    std::vector<unsigned> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
    if (counts.empty()) counts = {1, 0};
    for (unsigned threads : counts) {
        double best = 1e30;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < pixels; at += band) {
                const std::size_t n = std::min(band, pixels - at);
                if (varnelo_compare_rgb(VARNELO_MEASURE_RGB, 0, &a[at * 3], 3, &b[at * 3],
                                        3, n, 1, nullptr, &out[at], nullptr,
                                        threads) != VARNELO_OK)
                    return 1;
            }
            const std::chrono::duration<double> took =
                std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::printf(
            "measure rgb, threads %u%s: %.2f ns a pixel (%.3f s for %zu pixels)\n",
            threads, threads == 0 ? " (every processor)" : "", best * 1e9 / pixels, best,
            pixels);
    }
    return 0;
}
