// SPDX-License-Identifier: MIT
#include "bulk_nearest.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "support.hpp"
#include "varnelo_bulk.h"

namespace bench {
namespace {

// Used both as the number of queries and as the chunk size of the index cases, so their whole
// query set goes into one call.
constexpr std::size_t kQueries = 1'000'000;
// Queries that the search comparing every pair is timed on.
constexpr std::size_t kBruteQueries = 2000;
// Calls of fewer queries than this compare every pair: an index would not pay.
constexpr std::size_t kBruteCall = 31;
// The thread argument of the cases whose name ends in "all".
constexpr unsigned kEveryProcessor = 0;

// n packed RGB pixels, 3 * n bytes in all. The seed is the only source of variation between calls
// of equal size.
std::vector<std::uint8_t> randomRows(std::size_t n, std::uint64_t seed) {
    test::Random rnd{seed};
    std::vector<std::uint8_t> rows(3 * n);
    for (auto& x : rows) x = rnd.byte();
    return rows;
}

const std::vector<std::uint8_t>& queries() {
    static const auto rows = randomRows(kQueries, 0x5EED);
    return rows;
}

// Makes each palette size once and keeps it. References into a std::map stay valid when other
// sizes are added later. The size is part of the seed, so a small palette is not simply the start
// of a larger one.
const std::vector<std::uint8_t>& palette(std::size_t n) {
    static std::map<std::size_t, std::vector<std::uint8_t>> made;
    auto it = made.find(n);
    if (it == made.end()) it = made.emplace(n, randomRows(n, 0xC0105 + n)).first;
    return it->second;
}

// A 1000 x 1000 photograph's worth of pixels: smooth light and colour with
// sensor noise, so that neighbours mostly differ a little.
const std::vector<std::uint8_t>& photo() {
    static const std::vector<std::uint8_t> pixels = [] {
        constexpr std::size_t kSide = 1000;
        test::Random rnd{0xF070};
        std::vector<std::uint8_t> p(3 * kSide * kSide);
        for (std::size_t y = 0; y < kSide; ++y)
            for (std::size_t x = 0; x < kSide; ++x) {
                // u and v run from 0 to just below 1. Each channel's base value lies between 0.1
                // and 0.9, which is 25.5 to 229.5 on the byte scale before the noise is added.
                const double u = double(x) / kSide, v = double(y) / kSide;
                const double c[3] = {0.5 + 0.4 * std::sin(6 * u + 2 * v),
                                     0.5 + 0.4 * std::cos(5 * v - u),
                                     0.5 + 0.4 * std::sin(3 * u * v + 4 * u)};
                for (std::size_t i = 0; i < 3; ++i) {
                    const double noise = (rnd.next() % 9) - 4.0;
                    const double level = std::round(c[i] * 255 + noise);
                    // Clamped before the cast, because converting a double outside the range of
                    // the byte type is undefined. Rows lie one after another: x = 5, y = 2 starts
                    // at byte 3 * 2005 = 6015.
                    p[3 * (y * kSide + x) + i] =
                        static_cast<std::uint8_t>(level < 0     ? 0
                                                  : level > 255 ? 255
                                                                : level);
                }
            }
        return p;
    }();
    return pixels;
}

struct Case {
    int measure;
    std::int32_t type;
    const char* name;
};
// The rgb entry has to stay first: the searches among a million colours use kCases[0], and their
// table row is labelled rgb.
constexpr Case kCases[] = {{VARNELO_MEASURE_RGB, 0, "rgb"},
                           {VARNELO_MEASURE_LINE, 0, "line"},
                           {VARNELO_MEASURE_SCORE, 1, "score1"}};

// Times the search for the k nearest colours of all pixels in q, passed on in calls of at most
// chunk queries. The palette and the outputs are prepared before the loop and are not timed.
void search(benchmark::State& state, Case c, const std::vector<std::uint8_t>& q,
            std::size_t paletteSize, std::size_t k, unsigned threads, std::size_t chunk) {
    const std::size_t n = q.size() / 3;
    const auto& p = palette(paletteSize);
    std::vector<std::size_t> indices(n * k);
    std::vector<float> values(n * k);
    for (auto _ : state) {
        for (std::size_t s = 0; s < n; s += chunk) {
            // The last call takes what is left: 2000 queries in chunks of 31 make 64 full calls
            // and one of 16. If chunk is at least n there is a single call.
            const std::size_t m = n - s < chunk ? n - s : chunk;
            // Queries advance by 3 bytes per pixel and results by k entries per query, so the
            // calls fill consecutive parts of the same arrays.
            varnelo_nearest_rgb(c.measure, c.type, q.data() + 3 * s, 3, m, p.data(), 3,
                                paletteSize, 1, nullptr, k, indices.data() + s * k,
                                values.data() + s * k, threads);
        }
        benchmark::DoNotOptimize(values.data());
    }
}

// Used for registration and again for the lookup in printNearestTable, which keeps the two in
// step. An example is "nearest/index/rgb/10000/k5/1".
std::string name(const char* what, const Case& c, std::size_t palette, std::size_t k,
                 const char* how) {
    return std::string("nearest/") + what + "/" + c.name + "/" + std::to_string(palette) +
           "/k" + std::to_string(k) + "/" + how;
}

}  // namespace

void registerNearest() {
    // Registers one search with a single iteration. The parameters are captured by value because
    // the benchmark runs after registerNearest has returned.
    const auto add = [](const std::string& n, Case c, std::size_t paletteSize,
                        std::size_t k, unsigned threads, bool brute) {
        benchmark::RegisterBenchmark(
            n.c_str(),
            [=](benchmark::State& state) {
                // The first 2000 queries, copied once and shared by all the cases made here,
                // before search starts its timed loop.
                static const std::vector<std::uint8_t> sample(
                    queries().begin(), queries().begin() + 3 * kBruteQueries);
                // A brute case differs in two ways: it has fewer queries, and it passes them in
                // chunks small enough that the library compares every pair.
                search(state, c, brute ? sample : queries(), paletteSize, k, threads,
                       brute ? kBruteCall : kQueries);
            })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    // The first and third lines differ only in the method and the number of queries, both on one
    // thread; their times per query give the speed-up in the table.
    for (const Case& c : kCases) {
        add(name("index", c, 10'000, 5, "1"), c, 10'000, 5, 1, false);
        add(name("index", c, 10'000, 5, "all"), c, 10'000, 5, kEveryProcessor, false);
        add(name("pairs", c, 10'000, 5, "1"), c, 10'000, 5, 1, true);
    }
    add(name("index", kCases[0], 1'000'000, 1, "1"), kCases[0], 1'000'000, 1, 1, false);
    add(name("index", kCases[0], 1'000'000, 1, "all"), kCases[0], 1'000'000, 1,
        kEveryProcessor, false);
    // The photo has no fixed iteration count, so the library repeats it as it sees fit.
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(name("photo", c, 256, 1, "all").c_str(),
                                     [c](benchmark::State& state) {
                                         search(state, c, photo(), 256, 1,
                                                kEveryProcessor, kQueries);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

bool printNearestTable(const std::map<std::string, double>& ns) {
    // Matches by prefix, because the library appends parts such as "/iterations:1/real_time" to
    // the registered name. The first match in key order is returned.
    const auto get = [&](const std::string& k) {
        for (const auto& [key, t] : ns)
            if (key.rfind(k, 0) == 0) return t;
        // Written as a double because NAN is a float, and both returns of the lambda must have the
        // same type.
        return double{NAN};
    };
    bool all = true;
    std::printf(
        "\n| nearest, %zu queries, 10000 colours, k = 5 | index 1 thread ms | index all "
        "ms | every pair, 1 thread, us/query | index, 1 thread, us/query | speed-up | "
        "limit | met |\n|---|--:|--:|--:|--:|--:|--:|---|\n",
        kQueries);
    for (const Case& c : kCases) {
        const double one = get(name("index", c, 10'000, 5, "1")),
                     every = get(name("index", c, 10'000, 5, "all")),
                     pairs = get(name("pairs", c, 10'000, 5, "1"));
        // The two cases have different numbers of queries, so each time is divided by its own; 1e3
        // turns nanoseconds into microseconds.
        const double perPairs = pairs / kBruteQueries / 1e3,
                     perIndex = one / kQueries / 1e3;
        const bool rgb = c.measure == VARNELO_MEASURE_RGB;
        // Compares nanoseconds per query: 200 ms for the 2000 brute queries is 100 us each, so the
        // index must take at most 5 us each, or 5 s for the million. The rgb row has no limit here
        // and passes.
        const bool met = rgb || pairs / kBruteQueries >= 20 * one / kQueries;
        all = all && met;
        std::printf("| %s | %.0f | %.0f | %.2f | %.3f | %.1f | %s | %s |\n", c.name,
                    one / 1e6, every / 1e6, perPairs, perIndex, perPairs / perIndex,
                    rgb ? "(cKDTree: nearest_bench.py)" : ">= 20", met ? "yes" : "NO");
    }
    std::printf(
        "\n| nearest, %zu queries, 1000000 colours, k = 1 | 1 thread ms | all ms |\n"
        "|---|--:|--:|\n| rgb | %.0f | %.0f |\n",
        kQueries, get(name("index", kCases[0], 1'000'000, 1, "1")) / 1e6,
        get(name("index", kCases[0], 1'000'000, 1, "all")) / 1e6);
    std::printf(
        "\n| 1000 x 1000 photo to 256 colours, every processor | ms | limit | met |\n"
        "|---|--:|--:|---|\n");
    for (const Case& c : kCases) {
        const double ms = get(name("photo", c, 256, 1, "all")) / 1e6;
        // Only rgb has a limit. If its benchmark did not run, ms is NaN, the comparison is false
        // and the target counts as missed.
        const bool rgb = c.measure == VARNELO_MEASURE_RGB, met = !rgb || ms < 30;
        all = all && met;
        std::printf("| %s | %.1f | %s | %s |\n", c.name, ms, rgb ? "< 30" : "-",
                    met ? "yes" : "NO");
    }
    // The caller joins this with its own verdict for the closing line.
    return all;
}

}  // namespace bench
