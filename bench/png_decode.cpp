// SPDX-License-Identifier: MIT
// Decoding alone, as varnelo diff reads an image (bands of about a million
// pixels): the median wall time of a few runs for each file, with and
// without the reader's own threads, and of the fast path's stream check
// alone over the file's image data, on one thread.
// Usage: varnelo_png_decode [--runs N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "deflate_check.hpp"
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

// The zlib stream of a PNG: its IDAT chunks' data, joined.
std::vector<std::uint8_t> imageData(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint8_t> data;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t n = std::size_t{file[at]} << 24 |
                              std::size_t{file[at + 1]} << 16 |
                              std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (n > file.size() - at - 12) break;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), &file[at + 8], &file[at + 8] + n);
        at += 12 + n;
    }
    return data;
}

// Seconds to check the stream once, in the reader's pieces of 256 KiB, or a
// negative number where the check refuses it.
double checkOnce(const std::vector<std::uint8_t>& stream) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    varnelo::image::DeflateCheck check;
    constexpr std::size_t kPiece = 256 * 1024;
    for (std::size_t at = 0; at < stream.size(); at += kPiece)
        if (!check.feed(stream.data() + at, std::min(kPiece, stream.size() - at)))
            return -1;
    if (!check.finish()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double medianOf(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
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
    std::printf("%-40s %12s %12s %12s\n", "file (median of runs)", "threaded s",
                "one thread s", "check s");
    for (int f = first; f < argc; ++f) {
        double median[2];
        for (int threaded = 1; threaded >= 0; --threaded) {
            std::vector<double> t;
            for (int r = 0; r < runs; ++r) {
                const double s = decodeOnce(argv[f], threaded != 0);
                if (s < 0) return 1;
                t.push_back(s);
            }
            median[1 - threaded] = medianOf(t);
        }
        const std::vector<std::uint8_t> stream = imageData(argv[f]);
        std::vector<double> t;
        for (int r = 0; r < runs; ++r) t.push_back(checkOnce(stream));
        const double check = medianOf(t);
        const char* name = std::strrchr(argv[f], '/');
        std::printf("%-40s %12.3f %12.3f ", name ? name + 1 : argv[f], median[0],
                    median[1]);
        if (check < 0)
            std::printf("%12s\n", "refused");
        else
            std::printf("%12.3f\n", check);
    }
    return 0;
}
