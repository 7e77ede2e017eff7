// SPDX-License-Identifier: MIT
// Times every export without a list and with 1, 8 and 30 (the most) alternatives, next to
// the literal baseline and, for the plain colour distance, next to the peer a
// host would otherwise call (Little CMS's cmsDeltaE on CIE Lab values).
//
//   varnelo_bench [benchmark options] [--instructions=FILE]
//       checks the library against the literal baseline on the inputs, runs
//       the benchmarks and prints the summary table; FILE holds
//       "case instructions-per-call" lines (bench/run counts them).
//   varnelo_bench --list          prints "case function" for every case
//   varnelo_bench --run=CASE N    calls CASE N times and nothing else, for the
//                                 instruction counter
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "inputs.hpp"
#include "literal.hpp"

namespace {

using bench::Inputs;
using bench::kCounts;

// Built on the first call and kept until the program ends, so the cases can hold references into
// it.
const Inputs& inputs() {
    static const Inputs in;
    return in;
}

// Index i of a and b is the Lab form of pair i in inputs(), so the peer is timed on the same
// colours as the library.
struct Lab {
    std::vector<cmsCIELab> a, b;
};

// The same colours as seen by a colour-managed host: sRGB to CIE Lab.
const Lab& labInputs() {
    // The conversion runs once, when registerCases first asks for it, and so stays outside the
    // timed loops.
    static const Lab lab = [] {
        Lab l;
        const Inputs& in = inputs();
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, labProfile, TYPE_Lab_DBL,
                                             INTENT_PERCEPTUAL, 0);
        l.a.resize(Inputs::kPairs);
        l.b.resize(Inputs::kPairs);
        // One pixel per call: each colour is converted straight from its own bytes, and the Lab
        // vectors are sized beforehand because the transform writes through a pointer.
        for (unsigned i = 0; i < Inputs::kPairs; ++i) {
            cmsDoTransform(t, in.rgbA[i].data(), &l.a[i], 1);
            cmsDoTransform(t, in.rgbB[i].data(), &l.b[i], 1);
        }
        cmsDeleteTransform(t);
        cmsCloseProfile(labProfile);
        cmsCloseProfile(srgb);
        return l;
    }();
    return lab;
}

struct Gray {
    std::vector<float> level, reference;
};

// Levels and references for the gray comparison, drawn alternately from one generator with a fixed
// seed.
const Gray& grayInputs() {
    static const Gray g = [] {
        Gray r;
        test::Random rnd{0x6A7u};
        for (unsigned i = 0; i < Inputs::kPairs; ++i) {
            r.level.push_back(rnd.byte());
            // Adding 1 keeps the reference above zero: byte 0 gives 1/256 and byte 255 gives
            // 256/256 = 1. The sum is an int, so 255 does not wrap.
            r.reference.push_back(static_cast<float>(rnd.byte() + 1) / 256.0f);
        }
        return r;
    }();
    return g;
}

// One benchmark case: a call of one function on input i.
struct Case {
    std::string name;    // "<impl>/<function>[/<count>]"
    std::string symbol;  // the function whose instructions are counted
    std::string row;     // the table row it belongs to
    std::string impl;    // "library", "literal" or "peer"
    unsigned count;      // alternatives; 0: no list
    std::function<void(std::size_t)> repeat;  // calls it n times
};

// The registry that addCase fills and that --list, --run and printTable read. Its order is the
// order of registration, which is also the order of the table rows.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

// The untimed counterpart of the benchmark loop, used by --run. It walks the inputs in the same
// order, starting at 0 and wrapping after the last pair.
template <class Call>
void repeat(const Call& call, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        // The mask replaces a modulo and is right only while kPairs is a power of two. If it were
        // 256, k = 257 would select input 1.
        auto r = call(static_cast<unsigned>(k) & (Inputs::kPairs - 1));
        benchmark::DoNotOptimize(r);
    }
}

// Registers one call twice: in cases() for --list, --run and the table, and with the benchmark
// library for timing. Both lambdas copy the callable, since they run long after this function has
// returned. Whatever the callable itself refers to must therefore live as long as the program.
template <class Call>
void addCase(const std::string& impl, const std::string& function, unsigned count,
             bool withCount, const std::string& symbol, Call call) {
    // The row is the name without its implementation, which lets printTable join the library and
    // literal timings. Function cmp_featLv2 with count 0 gives row "cmp_featLv2/none" and name
    // "library/cmp_featLv2/none".
    std::string row = function;
    if (withCount) row.append("/").append(count == 0 ? "none" : std::to_string(count));
    const std::string name = impl + "/" + row;
    cases().push_back(
        {name, symbol, row, impl, count, [call](std::size_t n) { repeat(call, n); }});
    benchmark::RegisterBenchmark(
        name.c_str(),
        [call, count](benchmark::State& state) {
            // The index advances inside the timed loop at the cost of an add and a mask, the same
            // for each implementation.
            unsigned i = 0;
            for (auto _ : state) {
                auto r = call(i);
                benchmark::DoNotOptimize(r);
                i = (i + 1) & (Inputs::kPairs - 1);
            }
            // The inverted rate is time per alternative: a call of 80 ns with 8 alternatives shows
            // as 10 ns. Without alternatives there is nothing to divide by, so the counter is left
            // out.
            if (count != 0)
                state.counters["per_alt"] = benchmark::Counter(
                    count, benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
        })
        ->Unit(benchmark::kNanosecond)
        // Noise on a shared machine only ever adds time: the fastest
        // repetition is the most faithful.
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
            // Dereferencing needs a non-empty vector. The library computes statistics only when a
            // case has several repetitions, so a single run yields no "min"; Collector deals with
            // both situations.
            return *std::min_element(v.begin(), v.end());
        });
}

using Distance = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*);
using Cmyk = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*,
                       int32_t, float*);

// The compare types that are timed. libraryMatchesLiteral also checks 3 and -1.
const int32_t kTypes[] = {0, 1, 2, 4};

// Registers one case per entry of kCounts for a distance function. The literal versions have the
// same signature, so both implementations pass through here and differ only in the pointer and the
// names.
void addDistance(const std::string& impl, const char* function, const std::string& symbol,
                 Distance d) {
    const Inputs& in = inputs();
    // The lambda copies j, which picks the list length, and refers to the inputs, which outlive
    // it. The list for input i is looked up inside the timed call.
    for (std::size_t j = 0; j < kCounts.size(); ++j)
        addCase(impl, function, kCounts[j], true, symbol,
                [&in, j, d](unsigned i) { return d(&in.a[i], &in.b[i], in.list(j, i)); });
}

// Like addDistance, but with a row for each pair of compare type and count, such as
// "Cmp_FeatLv3CMYK.t2/8". The type belongs to the function part of the name, so the count stays at
// the end, where printTable looks for it.
void addCmyk(const std::string& impl, const std::string& symbol, Cmyk f) {
    const Inputs& in = inputs();
    for (int32_t type : kTypes)
        for (std::size_t j = 0; j < kCounts.size(); ++j)
            addCase(impl, "Cmp_FeatLv3CMYK.t" + std::to_string(type), kCounts[j], true,
                    symbol, [&in, j, f, type](unsigned i) {
                        float ratio;
                        const float s =
                            f(&in.a[i], &in.b[i], in.list(j, i), type, &ratio);
                        // The ink ratio is a second result that the score does not depend on, so
                        // it has to be kept alive separately.
                        benchmark::DoNotOptimize(ratio);
                        return s;
                    });
}

// Has to run before main looks at its arguments, since --list and --run search the registry. It
// also builds the inputs, which keeps their cost out of the first timed case.
void registerCases() {
    const Inputs& in = inputs();
    addCase("library", "Rgb2Cmyk_Max", 0, false, "Rgb2Cmyk_Max", [&in](unsigned i) {
        // The conversion returns its result through a pointer. Adding two of the fields gives the
        // lambda a value to return, which the timing loop then keeps alive.
        ColorFeature f;
        Rgb2Cmyk_Max(in.rgbA[i][0], in.rgbA[i][1], in.rgbA[i][2], &f, 1);
        return f.c + f.k;
    });
    addCase("literal", "Rgb2Cmyk_Max", 0, false, "lit_Rgb2Cmyk_Max", [&in](unsigned i) {
        ColorFeature f;
        lit_Rgb2Cmyk_Max(in.rgbA[i][0], in.rgbA[i][1], in.rgbA[i][2], &f, 1);
        return f.c + f.k;
    });
    addDistance("library", "cmp_featLv2", "cmp_featLv2", cmp_featLv2);
    addDistance("literal", "cmp_featLv2", "lit_cmp_featLv2", lit_cmp_featLv2);
    addDistance("library", "cmp_featLv3PointToLine", "cmp_featLv3PointToLine",
                cmp_featLv3PointToLine);
    addDistance("literal", "cmp_featLv3PointToLine", "lit_cmp_featLv3PointToLine",
                lit_cmp_featLv3PointToLine);
    addCmyk("library", "Cmp_FeatLv3CMYK", Cmp_FeatLv3CMYK);
    addCmyk("literal", "lit_Cmp_FeatLv3CMYK", lit_Cmp_FeatLv3CMYK);
    const Gray& g = grayInputs();
    addCase("library", "Cmp_FeatLv3Gray", 0, false, "Cmp_FeatLv3Gray", [&g](unsigned i) {
        // The function receives the level by pointer, so it gets a local copy and the shared input
        // stays the same for later iterations. The copy is kept alive afterwards, as a possible
        // second output.
        float level = g.level[i];
        const float r = Cmp_FeatLv3Gray(&level, &g.reference[i]);
        benchmark::DoNotOptimize(level);
        return r;
    });
    // Takes no input, so the index is ignored.
    addCase("library", "fnVarnelo", 0, false, "fnVarnelo",
            [](unsigned) { return fnVarnelo(); });
    const Lab& lab = labInputs();
    addCase("peer", "cmsDeltaE", 0, false, "cmsDeltaE",
            [&lab](unsigned i) { return cmsDeltaE(&lab.a[i], &lab.b[i]); });
}

using test::bits;

// The library and the literal baseline agree to the bit on every input of
// the benchmark, or the timings mean nothing.
bool libraryMatchesLiteral() {
    // Runs before any timing. Each difference counts as a failure of its own, so one CMYK call can
    // add two: one for the score and one for the ink ratio.
    const Inputs& in = inputs();
    unsigned failures = 0;
    auto fail = [&](const char* what, unsigned i, std::size_t j, std::uint32_t lib,
                    std::uint32_t lit) {
        // The counter goes up on every mismatch but only the first ten are printed, so a broken
        // build does not flood the terminal and the total is still exact.
        if (failures++ < 10)
            std::fprintf(stderr,
                         "mismatch: %s pair %u count %u: library %08x literal %08x\n",
                         what, i, kCounts[j], lib, lit);
    };
    for (unsigned i = 0; i < Inputs::kPairs; ++i) {
        // Both records start from zero so that a field neither function writes compares equal.
        ColorFeature x{}, y{};
        Rgb2Cmyk_Max(in.rgbA[i][0], in.rgbA[i][1], in.rgbA[i][2], &x, 1);
        lit_Rgb2Cmyk_Max(in.rgbA[i][0], in.rgbA[i][1], in.rgbA[i][2], &y, 1);
        // The records are compared as raw bytes. A whole record has no single value to print, so
        // the message carries zeros for both sides, and the count index 0 is only a filler.
        if (std::memcmp(&x, &y, sizeof x) != 0) fail("Rgb2Cmyk_Max", i, 0, 0, 0);
        for (std::size_t j = 0; j < kCounts.size(); ++j) {
            const ColorFeature *a = &in.a[i], *b = &in.b[i];
            const AltColorList* l = in.list(j, i);
            // Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 count as
            // different, while two NaNs with the same bits count as equal.
            std::uint32_t p = bits(cmp_featLv2(a, b, l)),
                          q = bits(lit_cmp_featLv2(a, b, l));
            if (p != q) fail("cmp_featLv2", i, j, p, q);
            p = bits(cmp_featLv3PointToLine(a, b, l));
            q = bits(lit_cmp_featLv3PointToLine(a, b, l));
            if (p != q) fail("cmp_featLv3PointToLine", i, j, p, q);
            for (int32_t type : {0, 1, 2, 3, 4, -1}) {
                // Cleared before each pair of calls, so if a type leaves the ratio unwritten both
                // sides still hold 0 and no value from an earlier type leaks in.
                float r1 = 0, r2 = 0;
                p = bits(Cmp_FeatLv3CMYK(a, b, l, type, &r1));
                q = bits(lit_Cmp_FeatLv3CMYK(a, b, l, type, &r2));
                if (p != q) fail("Cmp_FeatLv3CMYK", i, j, p, q);
                if (bits(r1) != bits(r2)) fail("inkRatio", i, j, bits(r1), bits(r2));
            }
        }
    }
    if (failures != 0) std::fprintf(stderr, "%u mismatches\n", failures);
    return failures == 0;
}

// Keeps the fastest repetition of each case (or its only run) for the
// summary table.
class Collector : public benchmark::ConsoleReporter {
public:
    // Keyed by the full case name, such as "library/cmp_featLv2/none", the same string printTable
    // puts together.
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            // With repetitions the "min" aggregate is stored and later plain runs can no longer
            // replace it. Without one, the plain run is taken. The values are in nanoseconds
            // because addCase registers each case with that unit.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                nanoseconds[name] = r.GetAdjustedCPUTime();
                medians_[name] = true;
            } else if (r.run_type == Run::RT_Iteration && !medians_[name]) {
                nanoseconds[name] = r.GetAdjustedCPUTime();
            }
        }
        // The base class still prints the usual console report.
        ConsoleReporter::ReportRuns(runs);
    }

private:
    // Marks the names whose "min" aggregate has been stored.
    std::map<std::string, bool> medians_;
};

// Reads pairs of a name and a number separated by white space. If a name occurs twice the last
// number wins, and a file that cannot be opened gives an empty map, which the table shows as
// dashes.
std::map<std::string, double> readInstructions(const std::string& file) {
    std::map<std::string, double> counts;
    std::ifstream in(file);
    std::string name;
    double value;
    while (in >> name >> value) counts[name] = value;
    return counts;
}

// NaN stands for a missing measurement throughout the tables. It passes through divisions
// unchanged, so a ratio with one missing side is printed as "-" too.
std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void printTable(const std::map<std::string, double>& ns,
                const std::map<std::string, double>& instr) {
    auto get = [](const std::map<std::string, double>& m, const std::string& k) {
        const auto it = m.find(k);
        return it == m.end() ? NAN : it->second;
    };
    std::printf(
        "\n| call | library ns | ns/alt | instr | instr/alt | literal ns | instr "
        "| library/literal time | instr |\n"
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    // Only library cases open a row, in order of registration; the peer has no literal counterpart
    // and gets its own line below. The check against back() drops repeats only when they are
    // adjacent.
    std::vector<std::string> rows;
    for (const Case& c : cases())
        if (c.impl == "library" && (rows.empty() || rows.back() != c.row))
            rows.push_back(c.row);
    for (const std::string& row : rows) {
        // The count is looked up in the registry rather than parsed from the row name. It stays 0
        // for rows without alternatives, and their per-alternative cells are left blank.
        unsigned count = 0;
        for (const Case& c : cases())
            if (c.row == row) count = c.count;
        const double t = get(ns, "library/" + row), i = get(instr, "library/" + row);
        const double lt = get(ns, "literal/" + row), li = get(instr, "literal/" + row);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.c_str(),
                    fixed(t, 1).c_str(), count ? fixed(t / count, 2).c_str() : "",
                    fixed(i, 0).c_str(), count ? fixed(i / count, 1).c_str() : "",
                    fixed(lt, 1).c_str(), fixed(li, 0).c_str(), fixed(t / lt, 3).c_str(),
                    fixed(i / li, 3).c_str());
    }
    std::printf("| cmsDeltaE (peer) | %s |  | %s |  |  |  |  |  |\n",
                fixed(get(ns, "peer/cmsDeltaE"), 1).c_str(),
                fixed(get(instr, "peer/cmsDeltaE"), 0).c_str());

    // A limit on the time of one case divided by the time of another. Both are named by their keys
    // in the timing map.
    struct Target {
        std::string what;
        std::string library, baseline;
        double limit;
    };
    // Calls without a list (and the conversion, which takes none) at most 0.6
    // of the literal baseline; with full lists 0.12 for the distances,
    // 0.2 for every compare type.
    std::string full = std::to_string(VARNELO_MAX_ALTERNATIVES);
    // The slash makes the suffix match a whole count: "/30" fits "cmp_featLv2/30" but would not
    // fit a row ending in "/130".
    full.insert(0, 1, '/');
    std::vector<Target> targets;
    for (const std::string& row : rows) {
        // The length test comes first because the subtraction would wrap around for a row shorter
        // than the tail, and compare would then throw.
        const auto ends = [&row](const std::string& tail) {
            return row.size() >= tail.size() &&
                   row.compare(row.size() - tail.size(), tail.size(), tail) == 0;
        };
        // A limit of 0 means that the row has no target, as for the counts in between, the gray
        // comparison and fnVarnelo. The "cmp_" test is case-sensitive: it picks the two distances,
        // while "Cmp_FeatLv3CMYK" rows get 0.2.
        double limit = 0.0;
        if (ends("/none") || row == "Rgb2Cmyk_Max")
            limit = 0.6;
        else if (ends(full))
            limit = row.rfind("cmp_", 0) == 0 ? 0.12 : 0.2;
        // A benchmark filter can leave out the literal case; such a row is then dropped from the
        // targets instead of being reported as missed.
        if (limit != 0.0 && !std::isnan(get(ns, "literal/" + row)))
            targets.push_back(
                {row + " / literal", "library/" + row, "literal/" + row, limit});
    }
    // This target is added without that test, so a run that filters out either side reports it as
    // not met.
    targets.push_back({"cmp_featLv2/none / cmsDeltaE", "library/cmp_featLv2/none",
                       "peer/cmsDeltaE", 0.6});
    std::printf(
        "\n| target | time ratio | instruction ratio | limit | met |\n"
        "|---|--:|--:|--:|---|\n");
    bool all = true;
    for (const Target& t : targets) {
        const double r = get(ns, t.library) / get(ns, t.baseline);
        const double ri = get(instr, t.library) / get(instr, t.baseline);
        // Only the time decides; the instruction ratio is shown for information. A library call of
        // 30 ns against 60 ns gives 0.5 and meets a limit of 0.6, while a NaN ratio compares false
        // and counts as missed.
        const bool met = r <= t.limit;
        all = all && met;
        std::printf("| %s | %s | %s | %.2f | %s |\n", t.what.c_str(), fixed(r, 3).c_str(),
                    fixed(ri, 3).c_str(), t.limit, met ? "yes" : "NO");
    }
    std::printf("\n%s\n", all ? "all targets met" : "some targets NOT met");
    std::printf(
        "\nns: time per call, the fastest repetition; instr: instructions per call,\n"
        "counted by callgrind inside the function; /alt: per call and alternative.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because both --list and --run work from the registry, and the benchmark library
    // can only run what is registered by then.
    registerCases();
    std::string instructionsFile;
    // Collects the arguments meant for the benchmark library, including the program name at index
    // 0, which its parser expects there.
    std::vector<char*> rest;
    for (int k = 0; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--list") {
            for (const Case& c : cases())
                std::printf("%s %s\n", c.name.c_str(), c.symbol.c_str());
            return 0;
        }
        // Handled before the comparison with the literal baseline and before the benchmark library
        // starts, so the process does little besides building the inputs and making the calls. A
        // --run without a number after it is passed on with the other arguments.
        if (arg.rfind("--run=", 0) == 0 && k + 1 < argc) {
            const std::string name = arg.substr(6);
            for (const Case& c : cases())
                if (c.name == name) {
                    c.repeat(std::strtoull(argv[k + 1], nullptr, 10));
                    return 0;
                }
            std::fprintf(stderr, "no case %s\n", name.c_str());
            return 2;
        }
        if (arg.rfind("--instructions=", 0) == 0) {
            // 15 is the length of "--instructions=", as 6 above is that of "--run=".
            instructionsFile = arg.substr(15);
            continue;
        }
        rest.push_back(argv[k]);
    }
    // Timings of two functions that disagree would compare different work, so a mismatch ends the
    // run with status 1.
    if (!libraryMatchesLiteral()) return 1;
    std::fprintf(stderr, "library and literal baseline agree on every input\n");
    int n = static_cast<int>(rest.size());
    // Initialize removes the options it knows from the array and lowers n. Anything left after the
    // program name is unknown and ends the run with status 2.
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
    Collector collector;
    // Progress and the console report go to stderr, which leaves stdout to the summary tables.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    printTable(collector.nanoseconds, instructionsFile.empty()
                                          ? std::map<std::string, double>{}
                                          : readInstructions(instructionsFile));
    return 0;
}
