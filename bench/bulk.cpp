// SPDX-License-Identifier: MIT
// Times the bulk library against loops of per-call exports over the same
// arrays, its thread scaling, and nearest-colour search, and prints the
// table of targets.
//
//   varnelo_bench_bulk [benchmark options]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bulk_nearest.hpp"
#include "support.hpp"
#include "varnelo_bulk.h"

namespace {

// The number of pairs in pairs(), and so the upper bound for the size argument of the benchmarks
// that read it.
constexpr std::size_t kPairs = 1'000'000;
constexpr std::size_t kThreadPairs = 10'000'000;
// Pairs whose records stay in the processor's cache.
constexpr std::size_t kResident = 4096;
// Together 10,000 x 100,000 = 1e9 comparisons per search, which makes seconds per search and
// nanoseconds per comparison the same number.
constexpr std::size_t kQueries = 10'000, kPalette = 100'000;

// Random colours as packed RGB rows and, on request, the same colours as records. With records
// false, a, b, gray and reference stay empty and only the rows may be used.
struct Arrays {
    std::vector<ColorFeature> a, b;
    std::vector<std::uint8_t> rgbA, rgbB;
    std::vector<float> gray, reference;
    explicit Arrays(std::size_t n, bool records) : rgbA(3 * n), rgbB(3 * n) {
        test::Random rnd{0xB01C};
        for (auto& x : rgbA) x = rnd.byte();
        for (auto& x : rgbB) x = rnd.byte();
        // The rows are filled before this return, so they exist either way; the records are what
        // makes large sizes expensive.
        if (!records) return;
        a.resize(n);
        b.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Record i is made from the three bytes at 3 * i, so record and row benchmarks compare
            // the same colours.
            a[i] = test::record({rgbA[3 * i], rgbA[3 * i + 1], rgbA[3 * i + 2]});
            b[i] = test::record({rgbB[3 * i], rgbB[3 * i + 1], rgbB[3 * i + 2]});
            gray.push_back(rnd.byte());
            reference.push_back(static_cast<float>(rnd.byte() + 1) / 256.0f);
        }
    }
};

// Built when a benchmark first asks for it, which each one does before its timed loop.
const Arrays& pairs() {
    static const Arrays in(kPairs, true);
    return in;
}

// Rows without records: index rgbA and rgbB here, not a or b.
const Arrays& manyPairs() {
    static const Arrays in(kThreadPairs, false);
    return in;
}

// The distance in bytes between records, passed as the stride of the record arrays.
constexpr std::size_t kRec = sizeof(ColorFeature);

// One comparison per pair: what a host writes without the bulk library.
enum Kind { kRgb, kLine, kScore0, kScore1, kScore4, kScore2 };
// Indexed by Kind, so the order has to follow the enumeration, in which score4 stands before
// score2. printTable walks the same array to rebuild the benchmark names.
const char* const kKindNames[] = {"rgb", "line", "score0", "score1", "score4", "score2"};
// The first argument of the bulk calls: 0 for rgb, 1 for line and 2 for all the scores, which
// typeOf then tells apart.
int measureOf(Kind k) { return k == kRgb ? 0 : k == kLine ? 1 : 2; }
// Spelled out because the position in Kind is not the compare type: kScore2 is the last enumerator
// but has type 2. The rgb and line kinds pass 0.
std::int32_t typeOf(Kind k) {
    return k == kScore0 ? 0 : k == kScore1 ? 1 : k == kScore4 ? 4 : k == kScore2 ? 2 : 0;
}

// Reads the pair count that registerAll sets with Arg. It must not exceed kPairs, as the inputs
// hold no more.
std::size_t countOf(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

// The baseline for bulk and bulkRows: one export call per pair with no alternatives. The outputs
// are allocated before the loop so that only the calls and the stores are timed.
void perCall(benchmark::State& state, Kind kind) {
    const Arrays& in = pairs();
    const std::size_t n = countOf(state);
    std::vector<float> out(n), ratios(n);
    const std::int32_t type = typeOf(kind);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            // The kind is tested for each pair, so this small branch is part of the per-call time.
            // Only the CMYK comparison fills the ratios.
            if (kind == kRgb)
                out[i] = cmp_featLv2(&in.a[i], &in.b[i], nullptr);
            else if (kind == kLine)
                out[i] = cmp_featLv3PointToLine(&in.a[i], &in.b[i], nullptr);
            else
                out[i] = Cmp_FeatLv3CMYK(&in.a[i], &in.b[i], nullptr, type, &ratios[i]);
        }
        // Letting the pointer escape keeps the compiler from dropping the stores into the array.
        benchmark::DoNotOptimize(out.data());
    }
}

void bulk(benchmark::State& state, Kind kind) {
    const Arrays& in = pairs();
    const std::size_t n = countOf(state);
    std::vector<float> out(n), ratios(n);
    for (auto _ : state) {
        // The inputs are the records that perCall reads, handed over in one call with the record
        // size as the stride of both arrays.
        varnelo_compare_records(measureOf(kind), typeOf(kind), in.a.data(), kRec,
                                in.b.data(), kRec, n, nullptr, out.data(), ratios.data(),
                                1);
        benchmark::DoNotOptimize(out.data());
    }
}

// The same pairs from packed RGB rows (converted with the floor, as the
// records were), as arrays of pixels come.
void bulkRows(benchmark::State& state, Kind kind) {
    const Arrays& in = pairs();
    const std::size_t n = countOf(state);
    std::vector<float> out(n), ratios(n);
    for (auto _ : state) {
        // Pixels are three bytes apart. This time includes turning them into records, which the
        // other two variants get ready-made. The final argument asks for one thread.
        varnelo_compare_rgb(measureOf(kind), typeOf(kind), in.rgbA.data(), 3,
                            in.rgbB.data(), 3, n, 1, nullptr, out.data(), ratios.data(),
                            1);
        benchmark::DoNotOptimize(out.data());
    }
}

// Converts the full million pixels in each iteration; unlike the comparisons it takes no size
// argument, so its name has no size suffix.
void perCallConvert(benchmark::State& state) {
    const Arrays& in = pairs();
    std::vector<ColorFeature> out(kPairs);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPairs; ++i) {
            // Each record is cleared before it is filled, and the clearing is part of the measured
            // time.
            std::memset(&out[i], 0, kRec);
            Rgb2Cmyk_Max(in.rgbA[3 * i], in.rgbA[3 * i + 1], in.rgbA[3 * i + 2], &out[i],
                         1);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void bulkConvert(benchmark::State& state) {
    const Arrays& in = pairs();
    std::vector<ColorFeature> out(kPairs);
    for (auto _ : state) {
        varnelo_convert(in.rgbA.data(), 3, kPairs, 1, out.data(), 1);
        benchmark::DoNotOptimize(out.data());
    }
}

void perCallGray(benchmark::State& state) {
    const Arrays& in = pairs();
    std::vector<float> q(kPairs), s(kPairs);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPairs; ++i) {
            // The call gets the level by pointer, so the level is first copied into the output
            // array and the shared input stays unchanged between iterations.
            q[i] = in.gray[i];
            s[i] = Cmp_FeatLv3Gray(&q[i], &in.reference[i]);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

void bulkGray(benchmark::State& state) {
    const Arrays& in = pairs();
    std::vector<float> q(kPairs), s(kPairs);
    for (auto _ : state) {
        // Both strides are 4 bytes, the size of a float. The levels and scores go to q and s, the
        // same two arrays that the loop of single calls fills.
        varnelo_gray(in.gray.data(), 4, in.reference.data(), 4, kPairs, q.data(),
                     s.data(), 1);
        benchmark::DoNotOptimize(s.data());
    }
}

// Thread scaling on RGB rows (10 million pairs of records would not fit).
void threaded(benchmark::State& state, Kind kind) {
    const Arrays& in = manyPairs();
    std::vector<float> out(kThreadPairs);
    // Here the benchmark argument is the number of threads, not of pairs as in countOf; the amount
    // of work stays the same for 1 and 8 threads.
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        // No ratios are requested, so the threads write a single output array.
        varnelo_compare_rgb(measureOf(kind), typeOf(kind), in.rgbA.data(), 3,
                            in.rgbB.data(), 3, kThreadPairs, 1, nullptr, out.data(),
                            nullptr, threads);
        benchmark::DoNotOptimize(out.data());
    }
}

// Finds the closest of the first 100,000 colours of rgbB for each of the first 10,000 of rgbA.
// With k = 1 there is one index and one value per query.
void nearest(benchmark::State& state) {
    const Arrays& in = manyPairs();
    std::vector<std::size_t> indices(kQueries);
    std::vector<float> values(kQueries);
    for (auto _ : state) {
        varnelo_nearest_rgb(VARNELO_MEASURE_RGB, 0, in.rgbA.data(), 3, kQueries,
                            in.rgbB.data(), 3, kPalette, 1, nullptr, 1, indices.data(),
                            values.data(), static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(values.data());
    }
}

// The names and arguments set here decide the keys that printTable looks up. The library appends
// each argument and some settings to the name, so a change here needs the same change there.
void registerAll() {
    for (Kind k : {kRgb, kLine, kScore0, kScore1, kScore4, kScore2}) {
        const std::string name = kKindNames[k];
        using Fn = void (*)(benchmark::State&, Kind);
        // The three variants share one signature, which lets a single loop register them. The size
        // is appended to the name, as in "percall/rgb/1000000".
        const std::pair<const char*, Fn> impls[] = {
            {"percall/", perCall}, {"bulk/", bulk}, {"rows/", bulkRows}};
        for (auto [prefix, fn] : impls)
            benchmark::RegisterBenchmark((prefix + name).c_str(), fn, k)
                ->Arg(kPairs)
                ->Arg(kResident)
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("percall/convert", perCallConvert)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bulk/convert", bulkConvert)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("percall/gray", perCallGray)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bulk/gray", bulkGray)->Unit(benchmark::kMillisecond);
    // Wall time is needed because the default CPU time covers the calling thread and would miss
    // the work of the others. It also adds "/real_time" to the name.
    for (Kind k : {kRgb, kLine, kScore1})
        benchmark::RegisterBenchmark((std::string("threads/") + kKindNames[k]).c_str(),
                                     threaded, k)
            ->Arg(1)
            ->Arg(8)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    // One iteration is already a billion comparisons, so it is not repeated to fill a minimum
    // time. The setting adds "/iterations:1" to the name.
    benchmark::RegisterBenchmark("nearest/rgb/k1", nearest)
        ->Arg(1)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // Adds the benchmarks whose results printNearestTable prints at the end.
    bench::registerNearest();
}

// The fastest repetition of each case, in nanoseconds of wall time.
class Collector : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name with all its suffixes.
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates such as mean and median are skipped; the minimum is taken here from the
            // repetitions themselves.
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            // The cases use different units. Dividing by the unit's multiplier gives seconds, then
            // 1e9 turns them into nanoseconds: 2.5 ms is 2.5 / 1000 * 1e9 = 2,500,000 ns.
            const double t = r.GetAdjustedRealTime() /
                             benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
            const auto it = ns.find(name);
            if (it == ns.end() || t < it->second) ns[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printTable(const std::map<std::string, double>& ns) {
    // A case that did not run gives NaN. Comparisons with NaN are false, so the targets in this
    // function that depend on it are reported as not met.
    const auto get = [&](const std::string& k) {
        const auto it = ns.find(k);
        return it == ns.end() ? NAN : it->second;
    };
    std::printf(
        "\n| comparison, 1 thread | pairs | per call ns/pair | bulk, records | ratio | "
        "bulk, RGB rows | ratio | limit | met "
        "|\n|---|--:|--:|--:|--:|--:|--:|--:|---|\n");
    bool all = true;
    for (const char* k : kKindNames)
        for (std::size_t n : {kPairs, kResident}) {
            // Rebuilds the suffix the library made from the size argument, as in "rgb/4096".
            const std::string suffix = std::string(k) + "/" + std::to_string(n);
            const double pairCount = static_cast<double>(n);
            const double per = get("percall/" + suffix) / pairCount,
                         rec = get("bulk/" + suffix) / pairCount,
                         rows = get("rows/" + suffix) / pairCount;
            const double limit = std::string(k) == "rgb" ? 0.35 : 0.6;
            // Either form of input may meet the target. For rgb at 10 ns per single call, 3 ns
            // through records gives 0.3 and is enough, even if the rows take longer.
            const bool met = rec / per <= limit || rows / per <= limit;
            // Only the large size counts toward the overall verdict; the cache-resident size is
            // printed with its own answer but cannot fail the run.
            if (n == kPairs) all = all && met;
            std::printf("| %s | %zu | %.2f | %.2f | %.3f | %.2f | %.3f | %.2f | %s |\n",
                        k, n, per, rec, rec / per, rows, rows / per, limit,
                        met ? "yes" : "NO");
        }
    // Conversions and gray levels: for information, no target.
    std::printf(
        "\n| 1 thread, %zu | per call ns | bulk ns | bulk/per call |\n"
        "|---|--:|--:|--:|\n",
        kPairs);
    // These names have no size suffix, and the time is divided by kPairs because each iteration
    // handles all of them.
    for (const char* k : {"convert", "gray"}) {
        const double per = get(std::string("percall/") + k) / kPairs,
                     b = get(std::string("bulk/") + k) / kPairs;
        std::printf("| %s | %.2f | %.2f | %.3f |\n", k, per, b, b / per);
    }
    std::printf(
        "\n| thread scaling, 10M pairs | 1 thread ms | 8 threads ms | speed-up | limit | "
        "met |\n|---|--:|--:|--:|--:|---|\n");
    for (const char* k : {"rgb", "line", "score1"}) {
        const std::string base = std::string("threads/") + k;
        const double one = get(base + "/1/real_time"), eight = get(base + "/8/real_time");
        // Time on one thread over time on eight: 100 ms against 20 ms is exactly 5 and just meets
        // the limit.
        const double speedup = one / eight;
        const bool met = speedup >= 5.0;
        all = all && met;
        std::printf("| %s | %.1f | %.1f | %.2f | >= 5 | %s |\n", k, one / 1e6,
                    eight / 1e6, speedup, met ? "yes" : "NO");
    }
    // The name ends with the thread argument, then the iteration count, then the clock, in the
    // order the library appends them. One second per search comes out as 1.0 ns per comparison.
    const double perComparison =
        get("nearest/rgb/k1/1/iterations:1/real_time") / (double(kQueries) * kPalette);
    const bool nearMet = perComparison <= 1.5;
    all = all && nearMet;
    std::printf(
        "\n| nearest, k = 1, %zu queries x %zu palette, 1 thread | ns per comparison | "
        "limit | met |\n|---|--:|--:|---|\n| rgb | %.3f | <= 1.5 | %s |\n",
        kQueries, kPalette, perComparison, nearMet ? "yes" : "NO");
    // The call stands on the left of && so that its tables are printed even when an earlier target
    // was missed.
    all = bench::printNearestTable(ns) && all;
    std::printf("\nprocessors: %u; %s\n", std::thread::hardware_concurrency(),
                all ? "all targets met" : "some targets NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    Collector collector;
    // The console report goes to stderr, so stdout carries only the tables.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    printTable(collector.ns);
    return 0;
}
