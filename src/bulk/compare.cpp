// SPDX-License-Identifier: MIT
// Pairwise comparisons: out[i] = the measure of b[i] against a[i].
#include <cstddef>
#include <cstring>

#include "arguments.hpp"
#include "chunk.hpp"
#include "pair.hpp"
#include "rows.hpp"
#include "threads.hpp"

namespace varnelo::bulk {
namespace {

// The cheapest measure runs about a nanosecond a pair: a thread earns its
// start on this many pairs.
constexpr std::size_t kMinRows = 1u << 14;

struct Pairs {
    int measure;
    std::int32_t compareType;
    const AltColorList* list;
    float* out;
    float* ratios;
};

// The whole record, for scores.
inline ColorFeature recordAt(const RgbRows& in, std::size_t i, bool clamp) {
    return in.recordAt(i, clamp);
}
inline ColorFeature recordAt(const RecordRows& in, std::size_t i, bool) {
    return in.recordAt(i);
}

// With a list, pair by pair through the exports' search.
template <class In>
void compareWithList(const Pairs& p, const In& a, const In& b, bool clamp,
                     std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        switch (p.measure) {
            case VARNELO_MEASURE_RGB:
                p.out[i] = rgbValue(a.colourAt(i), b.colourAt(i), p.list);
                break;
            case VARNELO_MEASURE_LINE:
                p.out[i] = lineValue(a.colourAt(i), b.colourAt(i), p.list);
                break;
            default: {
                float ratio;
                p.out[i] = scoreValue(recordAt(a, i, clamp), recordAt(b, i, clamp),
                                      p.list, p.compareType, ratio);
                if (p.ratios != nullptr) p.ratios[i] = ratio;
            }
        }
    }
}

// A chunk's rows into one side.  Records: the colour word, and the inks for
// scores.
inline void fill(Chunk::Side& side, const RecordRows& in, std::size_t i0, std::size_t n,
                 bool inks) {
    if (inks)
        for (std::size_t j = 0; j < n; ++j) side.fromRecord(j, in.at(i0 + j), true);
    else
        for (std::size_t j = 0; j < n; ++j) side.fromRecord(j, in.at(i0 + j), false);
}

// RGB rows: their colours only, a score converts them.
inline void fill(Chunk::Side& side, const RgbRows& in, std::size_t i0, std::size_t n,
                 bool) {
    fillRows(side, in.at(i0), in.stride, n);
}

inline Task taskFor(const Pairs& p, const RecordRows*, bool) {
    return {p.measure, p.compareType, kRecordLayout, false, false};
}
inline Task taskFor(const Pairs& p, const RgbRows*, bool clamp) {
    return {p.measure, p.compareType, kRowLayout, true, clamp};
}

// Pairs to a chunk.  Records are read from memory at least as fast in
// short chunks: the processor's prefetching runs on through the short
// computations in between, where it would stall on long ones.
constexpr std::size_t chunkLength(const RecordRows*) { return 32; }
constexpr std::size_t chunkLength(const RgbRows*) { return Chunk::kSize; }

// The RGB distance of packed rows, as many pairs as are read in place.
inline std::size_t comparedInPlace(const Pairs& p, const RgbRows& a, const RgbRows& b,
                                   std::size_t begin, std::size_t end) {
    if (p.measure != VARNELO_MEASURE_RGB || a.stride != 3 || b.stride != 3) return 0;
    return packedRgbDistances(a.at(begin), b.at(begin), end - begin, p.out + begin);
}
inline std::size_t comparedInPlace(const Pairs&, const RecordRows&, const RecordRows&,
                                   std::size_t, std::size_t) {
    return 0;
}

// Without one, a chunk at a time.
template <class In>
void compareChunks(const Pairs& p, const In& a, const In& b, bool clamp,
                   std::size_t begin, std::size_t end) {
    begin += comparedInPlace(p, a, b, begin, end);
    Chunk x;
    float ratios[Chunk::kSize];
    const Task task = taskFor(p, &a, clamp);
    const bool inks = p.measure == VARNELO_MEASURE_SCORE;
    const std::size_t step = chunkLength(&a);
    for (std::size_t i0 = begin; i0 < end; i0 += step) {
        const std::size_t n = end - i0 < step ? end - i0 : step;
        fill(x.a, a, i0, n, inks);
        fill(x.b, b, i0, n, inks);
        chunkValues(task, x, n, p.out + i0, p.ratios != nullptr ? p.ratios + i0 : ratios);
    }
}

// InkRatio(B).ofOne(A's inks), the inks read where they lie.
inline float inkRatioOf(const unsigned char* a, const unsigned char* b) {
    static_assert(offsetof(ColorFeature, c) == 0 && sizeof(Inks) == 16);
    Inks x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return InkRatio(y).ofOne(x);
}

// The ratio alone from records costs less than reading them: pair by pair
// in line, as the export computes it, with nothing copied, keeps the
// reads going without a pause.
inline void ratiosInLine(const Pairs& p, const RecordRows& a, const RecordRows& b,
                         std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const float own = toSingle(inkRatioOf(a.at(i), b.at(i)));
        if (p.ratios != nullptr) p.ratios[i] = own;
        p.out[i] = own;
    }
}

// Whether the pairs were compared in line: the ratio alone from records.
inline bool comparedInLine(const Pairs& p, const RecordRows& a, const RecordRows& b,
                           std::size_t begin, std::size_t end) {
    const bool ratioAlone = p.measure == VARNELO_MEASURE_SCORE && p.compareType != 0 &&
                            p.compareType != 1 && p.compareType != 4;
    if (ratioAlone) ratiosInLine(p, a, b, begin, end);
    return ratioAlone;
}
inline bool comparedInLine(const Pairs&, const RgbRows&, const RgbRows&, std::size_t,
                           std::size_t) {
    return false;
}

template <class In>
void comparePairs(const Pairs& p, const In& a, const In& b, bool clamp, std::size_t begin,
                  std::size_t end) {
    if (p.list != nullptr)
        compareWithList(p, a, b, clamp, begin, end);
    else if (!comparedInLine(p, a, b, begin, end))
        compareChunks(p, a, b, clamp, begin, end);
}

template <class In>
int compare(int measure, std::int32_t compareType, const void* a, std::size_t aStride,
            const void* b, std::size_t bStride, std::size_t count, bool clamp,
            std::size_t rowSize, const AltColorList* alts, float* out, float* ratios,
            unsigned threads) {
    if (!validMeasure(measure)) return VARNELO_E_MEASURE;
    Span in[3], result[2];
    if (int s = checkRows(a, aStride, count, rowSize, in[0])) return s;
    if (int s = checkRows(b, bStride, count, rowSize, in[1])) return s;
    if (int s = checkAlternatives(alts, in[2])) return s;
    if (int s = checkArray(out, count, sizeof(float), result[0])) return s;
    if (measure != VARNELO_MEASURE_SCORE) ratios = nullptr;
    if (ratios != nullptr)
        if (int s = checkArray(ratios, count, sizeof(float), result[1])) return s;
    if (int s = checkOverlaps(in, 3, result, 2)) return s;

    const Pairs p{measure, compareType, listOrNull(alts), out, ratios};
    const In ra{{static_cast<const unsigned char*>(a), aStride}};
    const In rb{{static_cast<const unsigned char*>(b), bStride}};
    runParts(count, partsFor(count, kMinRows, threads),
             [&](std::size_t begin, std::size_t end, unsigned) {
                 comparePairs(p, ra, rb, clamp, begin, end);
             });
    return VARNELO_OK;
}

}  // namespace
}  // namespace varnelo::bulk

using namespace varnelo::bulk;

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_compare_rgb(
    int measure, int32_t compareType, const uint8_t* a, size_t aStride, const uint8_t* b,
    size_t bStride, size_t count, int32_t clamp, const AltColorList* alts, float* out,
    float* ratios, unsigned threads) {
    return compare<RgbRows>(measure, compareType, a, aStride, b, bStride, count,
                            clamp != 0, 3, alts, out, ratios, threads);
}

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_compare_records(
    int measure, int32_t compareType, const ColorFeature* a, size_t aStride,
    const ColorFeature* b, size_t bStride, size_t count, const AltColorList* alts,
    float* out, float* ratios, unsigned threads) {
    return compare<RecordRows>(measure, compareType, a, aStride, b, bStride, count, false,
                               sizeof(ColorFeature), alts, out, ratios, threads);
}
