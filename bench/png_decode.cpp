// SPDX-License-Identifier: MIT
// Decoding alone, as varnelo diff reads an image (bands of about a million
// pixels): the median wall time of a few runs for each file, with and
// without the reader's own threads.
// Usage: varnelo_png_decode [--runs N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image.hpp"

namespace {

// Seconds to decode `path` once, or a negative number where it fails.
double decodeOnce(const char* path, bool threaded) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::string why;
    auto source = varnelo::image::Source::file(path, why);
    auto reader = source ? varnelo::image::open(std::move(source), std::uint64_t{1} << 32,
                                                why, threaded)
                         : nullptr;
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", path, why.c_str());
        return -1;
    }
    const varnelo::image::Header& h = reader->header();
    const std::uint32_t band = std::max<std::uint32_t>(1, (1u << 20) / h.width);
    std::vector<std::uint8_t> rows(std::size_t{band} * h.width *
                                   varnelo::image::bytesPerPixel(h.model));
    for (std::uint32_t y = 0; y < h.height; y += band)
        if (!reader->readRows(rows.data(), std::min(band, h.height - y))) {
            std::fprintf(stderr, "%s: %s\n", path, reader->error().c_str());
            return -1;
        }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fputs("usage: varnelo_png_decode [--runs N] FILE...\n", stderr);
        return 2;
    }
    std::printf("%-40s %12s %12s\n", "file (median of runs)", "threaded s",
                "one thread s");
    for (int f = first; f < argc; ++f) {
        double median[2];
        for (int threaded = 1; threaded >= 0; --threaded) {
            std::vector<double> t;
            for (int r = 0; r < runs; ++r) {
                const double s = decodeOnce(argv[f], threaded != 0);
                if (s < 0) return 1;
                t.push_back(s);
            }
            std::sort(t.begin(), t.end());
            median[1 - threaded] = t[t.size() / 2];
        }
        const char* name = std::strrchr(argv[f], '/');
        std::printf("%-40s %12.3f %12.3f\n", name ? name + 1 : argv[f], median[0],
                    median[1]);
    }
    return 0;
}
