// SPDX-License-Identifier: MIT
// Runs the golden corpus through the bulk library and checks every value
// against the per-call exports of the core library, both loaded at run time
// as hosts load them: conversions, the comparisons over whole arrays and
// case by case with each case's list and compare type, gray levels, and
// nearest-colour search against a brute-force search.
//
// Usage: varnelo_corpus_bulk [--core PATH] [--bulk PATH]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "loader.hpp"
#include "varnelo_bulk.h"

namespace {

#ifdef _WIN32
// Loads the two libraries, resolves their exports into the Core and Bulk tables, and builds the
// corpus cases once, using the core's own conversion. Five check functions then read the same
// cases and report each value to one shared Checker, which counts comparisons and differences.
// Core supplies the wanted value throughout and Bulk the value under test. The exit status is 0
// when all agree, 1 when any value differs, and 2 when the arguments are wrong or a library or
// export can't be loaded.
const char* const kCore = "Varnelo.dll";
const char* const kBulk = "VarneloBulk.dll";
#else
const char* const kCore = VARNELO_LIBRARY_PATH;
const char* const kBulk = VARNELO_BULK_LIBRARY_PATH;
#endif

// The detail is printed straight after the message, so a message that takes one must end in its
// own space.
[[noreturn]] void die(const char* what, const char* detail) {
    std::fprintf(stderr, "varnelo_corpus_bulk: %s%s\n", what, detail);
    std::exit(2);
}

// The function type is deduced from the field being filled, and the cast can't check it against
// the symbol: name and field have to be paired correctly by the caller. A missing export ends the
// program, so no field of a finished table is null.
template <class Fn>
void resolve(Handle h, const char* name, Fn& fn) {
    void* p = symbol(h, name);
    if (p == nullptr) die("missing export ", name);
    fn = reinterpret_cast<Fn>(p);
}

// The field types come from the header prototypes through decltype, which doesn't evaluate its
// operand, so naming an export here does not require linking against it.
struct Core {
    decltype(&Rgb2Cmyk_Max) convert;
    decltype(&cmp_featLv2) lv2;
    decltype(&cmp_featLv3PointToLine) line;
    decltype(&Cmp_FeatLv3CMYK) cmyk;
    decltype(&Cmp_FeatLv3Gray) gray;
    explicit Core(Handle h) {
        resolve(h, "Rgb2Cmyk_Max", convert);
        resolve(h, "cmp_featLv2", lv2);
        resolve(h, "cmp_featLv3PointToLine", line);
        resolve(h, "Cmp_FeatLv3CMYK", cmyk);
        resolve(h, "Cmp_FeatLv3Gray", gray);
    }
    // Gives one pair's value by any measure. The score export is handed a local for its ratio, so
    // callers may pass null when they don't want it; for the two distances the ratio comes back as
    // 0.
    float value(int measure, std::int32_t type, const ColorFeature& a,
                const ColorFeature& b, const AltColorList* list, float* ratio) const {
        float r = 0.0f;
        float v;
        if (measure == VARNELO_MEASURE_RGB)
            v = lv2(&a, &b, list);
        else if (measure == VARNELO_MEASURE_LINE)
            v = line(&a, &b, list);
        else
            v = cmyk(&a, &b, list, type, &r);
        if (ratio != nullptr) *ratio = r;
        return v;
    }
};

struct Bulk {
    decltype(&varnelo_convert) convert;
    decltype(&varnelo_inks) inks;
    decltype(&varnelo_compare_rgb) compareRgb;
    decltype(&varnelo_compare_records) compareRecords;
    decltype(&varnelo_nearest_records) nearestRecords;
    decltype(&varnelo_nearest_rgb) nearestRgb;
    decltype(&varnelo_gray) gray;
    explicit Bulk(Handle h) {
        resolve(h, "varnelo_convert", convert);
        resolve(h, "varnelo_inks", inks);
        resolve(h, "varnelo_compare_rgb", compareRgb);
        resolve(h, "varnelo_compare_records", compareRecords);
        resolve(h, "varnelo_nearest_records", nearestRecords);
        resolve(h, "varnelo_nearest_rgb", nearestRgb);
        resolve(h, "varnelo_gray", gray);
    }
};

// Comparing bits makes equal NaNs match and tells 0 from -0, which a float comparison would not.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Tallies every comparison, status codes included. The first 20 differences are printed and later
// ones just counted, so a widespread mismatch doesn't flood the log but still shows in the total.
struct Checker {
    unsigned long compared = 0, violations = 0;
    void same(std::uint32_t got, std::uint32_t want, const char* what,
              std::size_t index) {
        ++compared;
        if (got == want) return;
        if (violations++ < 20)
            std::fprintf(stderr,
                         "varnelo_corpus_bulk: %s, case %zu: %08" PRIx32
                         " where the export gives %08" PRIx32 "\n",
                         what, index, got, want);
    }
    // Status codes go through the same tally as unsigned values, so a negative code prints as its
    // 32-bit pattern. The case number shown for a status is 0, since a status belongs to a whole
    // call.
    void status(int got, int want, const char* what) {
        same(static_cast<std::uint32_t>(got), static_cast<std::uint32_t>(want), what, 0);
    }
};

constexpr std::size_t kRec = sizeof(ColorFeature);

void checkConversions(const Core& core, const Bulk& bulk,
                      const std::vector<corpus::Case>& cases, Checker& check) {
    const std::size_t n = cases.size();
    // A stride of 4 makes the bulk calls step over a fourth byte in each row, which stays 0 here.
    std::vector<std::uint8_t> rgb(4 * n);  // RGBX rows
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            rgb[4 * i + c] = static_cast<std::uint8_t>(cases[i].wide[c]);
    std::vector<ColorFeature> records(n);
    std::vector<float> inks(4 * n);
    for (std::int32_t clamp : {0, 1}) {
        check.status(bulk.convert(rgb.data(), 4, n, clamp, records.data(), 0), VARNELO_OK,
                     "varnelo_convert");
        check.status(bulk.inks(rgb.data(), 4, n, clamp, inks.data(), 0), VARNELO_OK,
                     "varnelo_inks");
        for (std::size_t i = 0; i < n; ++i) {
            ColorFeature want;
            // The export leaves bytes outside its outputs alone, while the comparison below covers
            // the whole record, so those bytes must be zero on both sides.
            std::memset(&want, 0, sizeof want);
            // Any non-zero clamp is the floor.
            core.convert(rgb[4 * i], rgb[4 * i + 1], rgb[4 * i + 2], &want,
                         clamp != 0 ? cases[i].clamp : 0);
            // The record is checked as one yes or no: a difference is reported as 0 against 1, not
            // as the bytes that differ.
            check.same(std::memcmp(&want, &records[i], kRec) == 0, 1, "varnelo_convert",
                       i);
            const float w[4] = {want.c, want.m, want.y, want.k};
            for (std::size_t j = 0; j < 4; ++j)
                check.same(bits(inks[4 * i + j]), bits(w[j]), "varnelo_inks", i);
        }
    }
}

// Whole arrays without a list: the distances and the fixed compare types.
void checkArrays(const Core& core, const Bulk& bulk,
                 const std::vector<corpus::Case>& cases, Checker& check) {
    const std::size_t n = cases.size();
    // Points at the A record inside the first case. With a stride of one whole case, the bulk call
    // then walks the A records in place, which also tests strides larger than a record.
    const auto* a = reinterpret_cast<const ColorFeature*>(
        reinterpret_cast<const unsigned char*>(cases.data()) + offsetof(corpus::Case, a));
    const auto* b = reinterpret_cast<const ColorFeature*>(
        reinterpret_cast<const unsigned char*>(cases.data()) + offsetof(corpus::Case, b));
    std::vector<float> out(n), ratios(n);
    struct Run {
        int measure;
        std::int32_t type;
        const char* name;
    };
    for (Run r : {Run{VARNELO_MEASURE_RGB, 0, "records, rgb"},
                  Run{VARNELO_MEASURE_LINE, 0, "records, line"},
                  Run{VARNELO_MEASURE_SCORE, 0, "records, score 0"},
                  Run{VARNELO_MEASURE_SCORE, 1, "records, score 1"},
                  Run{VARNELO_MEASURE_SCORE, 4, "records, score 4"}}) {
        check.status(bulk.compareRecords(r.measure, r.type, a, sizeof(corpus::Case), b,
                                         sizeof(corpus::Case), n, nullptr, out.data(),
                                         ratios.data(), 0),
                     VARNELO_OK, r.name);
        for (std::size_t i = 0; i < n; ++i) {
            float ratio;
            const float want =
                core.value(r.measure, r.type, cases[i].a, cases[i].b, nullptr, &ratio);
            check.same(bits(out[i]), bits(want), r.name, i);
            // The ratio is checked for the score alone, because the distance exports don't produce
            // one.
            if (r.measure == VARNELO_MEASURE_SCORE)
                check.same(bits(ratios[i]), bits(ratio), r.name, i);
        }
    }

    // From the colour bytes of A and B, converted with the floor.
    std::vector<std::uint8_t> rgbA(3 * n), rgbB(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const ColorFeature &x = cases[i].a, &y = cases[i].b;
        // The bytes are gathered by field name, so the rows are in red, green, blue order whatever
        // the record's layout.
        const std::uint8_t pa[3] = {x.red, x.green, x.blue},
                           pb[3] = {y.red, y.green, y.blue};
        std::memcpy(&rgbA[3 * i], pa, 3);
        std::memcpy(&rgbB[3 * i], pb, 3);
    }
    for (std::int32_t type : {0, 1, 4, 2}) {
        check.status(
            bulk.compareRgb(VARNELO_MEASURE_SCORE, type, rgbA.data(), 3, rgbB.data(), 3,
                            n, 1, nullptr, out.data(), ratios.data(), 0),
            VARNELO_OK, "rgb rows");
        for (std::size_t i = 0; i < n; ++i) {
            ColorFeature x, y;
            std::memset(&x, 0, kRec);
            std::memset(&y, 0, kRec);
            // The clamp of 1 has to match the one given to compareRgb above, or the two sides
            // would compare differently converted records.
            core.convert(rgbA[3 * i], rgbA[3 * i + 1], rgbA[3 * i + 2], &x, 1);
            core.convert(rgbB[3 * i], rgbB[3 * i + 1], rgbB[3 * i + 2], &y, 1);
            float ratio;
            const float want =
                core.value(VARNELO_MEASURE_SCORE, type, x, y, nullptr, &ratio);
            check.same(bits(out[i]), bits(want), "rgb rows, score", i);
            check.same(bits(ratios[i]), bits(ratio), "rgb rows, ratio", i);
        }
    }
}

// Case by case, with the case's own list and compare type.  A list above 30
// colours is refused; the exports read 30 of it.
void checkCases(const Core& core, const Bulk& bulk,
                const std::vector<corpus::Case>& cases, Checker& check) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const corpus::Case& k = cases[i];
        const AltColorList* list = k.hasList ? &k.list : nullptr;
        // A copy that can be shortened without changing the case. It is declared in the loop body
        // so that it outlives the calls that read it through list.
        AltColorList capped = k.list;
        if (list != nullptr && k.list.count > VARNELO_MAX_ALTERNATIVES) {
            float out = 0.0f;
            check.status(bulk.compareRecords(VARNELO_MEASURE_RGB, 0, &k.a, kRec, &k.b,
                                             kRec, 1, list, &out, nullptr, 1),
                         VARNELO_E_ALTERNATIVES, "a list above 30 colours");
            // With 40 colours, say, the bulk call first has to refuse the list and then gets it
            // cut to 30. The export below still gets the full list, so the values agree only if it
            // stops at 30 itself.
            capped.count = VARNELO_MAX_ALTERNATIVES;
            list = &capped;
        }
        for (int measure :
             {VARNELO_MEASURE_RGB, VARNELO_MEASURE_LINE, VARNELO_MEASURE_SCORE}) {
            // ratio is compared for the score measure only; its content after a distance call is
            // not relied on.
            float out, ratio, wantRatio;
            check.status(bulk.compareRecords(measure, k.compareType, &k.a, kRec, &k.b,
                                             kRec, 1, list, &out, &ratio, 1),
                         VARNELO_OK, "one case");
            const float want = core.value(measure, k.compareType, k.a, k.b,
                                          k.hasList ? &k.list : nullptr, &wantRatio);
            check.same(bits(out), bits(want), "one case with its list", i);
            if (measure == VARNELO_MEASURE_SCORE)
                check.same(bits(ratio), bits(wantRatio), "one case's ratio", i);
        }
    }
}

void checkGray(const Core& core, const Bulk& bulk, const std::vector<corpus::Case>& cases,
               Checker& check) {
    const std::size_t n = cases.size();
    std::vector<float> quotient(n), shortfall(n);
    // The gray and reference levels are read in place from the cases, again at a stride of one
    // whole case.
    const auto* base = reinterpret_cast<const unsigned char*>(cases.data());
    check.status(
        bulk.gray(
            reinterpret_cast<const float*>(base + offsetof(corpus::Case, gray)),
            sizeof(corpus::Case),
            reinterpret_cast<const float*>(base + offsetof(corpus::Case, refDensity)),
            sizeof(corpus::Case), n, quotient.data(), shortfall.data(), 0),
        VARNELO_OK, "varnelo_gray");
    for (std::size_t i = 0; i < n; ++i) {
        float g, r;
        std::memcpy(&g, &cases[i].gray, sizeof g);
        std::memcpy(&r, &cases[i].refDensity, sizeof r);
        // The export returns the shortfall and replaces g with the quotient, so g has to be a copy
        // and is compared after this call.
        const float s = core.gray(&g, &r);
        check.same(bits(shortfall[i]), bits(s), "varnelo_gray", i);
        check.same(bits(quotient[i]), bits(g), "varnelo_gray quotient", i);
    }
}

// indices and values, k a query, are the k best of the palette by the
// exports' values: best first, ties to the lower index, NaN scores last.
void checkBest(const Core& core, int measure, std::int32_t type,
               const std::vector<ColorFeature>& queries,
               const std::vector<ColorFeature>& palette, const AltColorList* list,
               std::size_t k, const std::vector<std::size_t>& indices,
               const std::vector<float>& values, Checker& check) {
    // Bounds the array of kept indices, so k must not exceed it. The palette must also hold at
    // least k colours, or the final loop would read slots that were never filled.
    constexpr std::size_t kMostK = 3;
    const bool largest = measure == VARNELO_MEASURE_SCORE;
    // True only if x ranks strictly ahead of y. Equal values, and two NaNs, give false both ways,
    // so an earlier index is not displaced by a later tie; a NaN never ranks ahead of anything.
    const auto before = [largest](float x, float y) {
        if (y != y) return x == x;
        return largest ? x > y : x < y;
    };
    std::vector<float> v(palette.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        std::size_t best[kMostK];
        std::size_t n = 0;
        for (std::size_t j = 0; j < palette.size(); ++j) {
            v[j] = core.value(measure, type, queries[q], palette[j], list, nullptr);
            // Insertion into a short sorted list. Until k are kept, a candidate takes a new last
            // slot; after that it must beat the worst one and takes its place. It then moves up
            // past every entry it beats. With k = 3 and distances 5, 2, 9, 2, the list grows to 1,
            // 0, 2, and the last candidate drops index 2 to give 1, 3, 0.
            std::size_t pos = n < k ? n++ : k;
            if (pos == k && !before(v[j], v[best[k - 1]])) continue;
            if (pos == k) pos = k - 1;
            for (; pos > 0 && before(v[j], v[best[pos - 1]]); --pos)
                best[pos] = best[pos - 1];
            best[pos] = j;
        }
        for (std::size_t t = 0; t < k; ++t) {
            // v still holds this query's values here; the next query overwrites them.
            check.same(static_cast<std::uint32_t>(indices[q * k + t]),
                       static_cast<std::uint32_t>(best[t]), "nearest index", q);
            check.same(bits(values[q * k + t]), bits(v[best[t]]), "nearest value", q);
        }
    }
}

// The queries are the first cases' A, the palette later cases' B: every
// ranking tie and NaN score among them must come out as a brute-force
// search over the exports orders them.  Their colours as RGB rows too,
// converted with the floor, for the palette index's bounds on every measure.
void checkNearest(const Core& core, const Bulk& bulk,
                  const std::vector<corpus::Case>& cases, Checker& check) {
    // The palette starts after the last query's case, so the corpus needs at least 1000 cases; the
    // indexing below does not check this.
    constexpr std::size_t kQueries = 600, kPalette = 400, kK = 3;
    std::vector<ColorFeature> queries, palette, queryRows, paletteRows;
    std::vector<std::uint8_t> queryBytes, paletteBytes;
    // Appends a colour's bytes and the core's floored conversion of them together, so entry i of
    // both vectors describes the same colour and a returned index can be looked up in either.
    const auto asRow = [&core](const ColorFeature& f, std::vector<std::uint8_t>& bytes,
                               std::vector<ColorFeature>& converted) {
        bytes.insert(bytes.end(), {f.red, f.green, f.blue});
        ColorFeature c{};
        core.convert(f.red, f.green, f.blue, &c, 1);
        converted.push_back(c);
    };
    for (std::size_t i = 0; i < kQueries; ++i) {
        queries.push_back(cases[i].a);
        asRow(cases[i].a, queryBytes, queryRows);
    }
    for (std::size_t j = 0; j < kPalette; ++j) {
        palette.push_back(cases[kQueries + j].b);
        asRow(cases[kQueries + j].b, paletteBytes, paletteRows);
    }
    // Picks the first list of 5 to 30 colours, as a longer one would be refused. If there were
    // none, the pointer would stay null and the second pass would repeat the first. It points into
    // cases, which must not change meanwhile.
    const AltColorList* someList = nullptr;
    for (const corpus::Case& k : cases)
        if (k.hasList && k.list.count > 4 && k.list.count <= VARNELO_MAX_ALTERNATIVES) {
            someList = &k.list;
            break;
        }
    std::vector<std::size_t> indices(kQueries * kK);
    std::vector<float> values(kQueries * kK);
    struct Run {
        int measure;
        std::int32_t type;
    };
    // The cast gives both entries one type; a bare nullptr beside a pointer would leave the list's
    // element type undeducible.
    for (const AltColorList* list : {static_cast<const AltColorList*>(nullptr), someList})
        for (Run r : {Run{0, 0}, Run{1, 0}, Run{2, 0}, Run{2, 1}, Run{2, 4}, Run{2, 9}}) {
            check.status(bulk.nearestRecords(r.measure, r.type, queries.data(), kRec,
                                             kQueries, palette.data(), kRec, kPalette,
                                             list, kK, indices.data(), values.data(), 0),
                         VARNELO_OK, "varnelo_nearest_records");
            // Both searches share the result arrays, so these results are checked before the next
            // call overwrites them.
            checkBest(core, r.measure, r.type, queries, palette, list, kK, indices,
                      values, check);
            check.status(bulk.nearestRgb(r.measure, r.type, queryBytes.data(), 3,
                                         kQueries, paletteBytes.data(), 3, kPalette, 1,
                                         list, kK, indices.data(), values.data(), 0),
                         VARNELO_OK, "varnelo_nearest_rgb");
            // The row search is judged against the converted records, not the cases' own, whose
            // inks may differ from what their colour bytes convert to.
            checkBest(core, r.measure, r.type, queryRows, paletteRows, list, kK, indices,
                      values, check);
        }
}

}  // namespace

int main(int argc, char** argv) {
    const char* corePath = kCore;
    const char* bulkPath = kBulk;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its path, fails this test and ends in the usage message.
        if (arg == "--core" && i + 1 < argc)
            corePath = argv[++i];
        else if (arg == "--bulk" && i + 1 < argc)
            bulkPath = argv[++i];
        else
            die("usage: varnelo_corpus_bulk [--core PATH] [--bulk PATH]; unknown "
                "argument ",
                argv[i]);
    }
    Handle coreLib = openLibrary(corePath);
    if (coreLib == nullptr) die("cannot load ", corePath);
    Handle bulkLib = openLibrary(bulkPath);
    if (bulkLib == nullptr) die("cannot load ", bulkPath);
    // The tables come before the cases, because preparing a case calls the core's conversion.
    const Core core(coreLib);
    const Bulk bulk(bulkLib);

    // The cases as the corpus host prepares them.
    std::vector<corpus::Case> cases;
    cases.reserve(corpus::kCases);
    for (std::uint32_t i = 0; i < corpus::kCases; ++i) {
        corpus::Case k = corpus::make(i);
        // Zero leaves the record as made; otherwise the value less one is the clamp, so 1 converts
        // without the floor and 2 with it. The channels are passed by value, so the record can be
        // both source and target.
        if (k.convertA) core.convert(k.a.red, k.a.green, k.a.blue, &k.a, k.convertA - 1);
        if (k.convertB) core.convert(k.b.red, k.b.green, k.b.blue, &k.b, k.convertB - 1);
        cases.push_back(k);
    }
    Checker check;
    checkConversions(core, bulk, cases, check);
    checkArrays(core, bulk, cases, check);
    checkCases(core, bulk, cases, check);
    checkGray(core, bulk, cases, check);
    checkNearest(core, bulk, cases, check);
    std::printf("bulk: %lu values of %" PRIu32
                " cases compared with the exports, %lu differ\n",
                check.compared, corpus::kCases, check.violations);
    return check.violations == 0 ? 0 : 1;
}
