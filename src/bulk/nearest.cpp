// SPDX-License-Identifier: MIT
// Nearest-colour search: for each query the k best of a palette.  Queries
// are taken in tiles and the palette in blocks, so each block is read and
// prepared once per tile, not once per query; every query still sees the
// palette in index order.
#include <cmath>
#include <limits>
#include <new>

#include "arguments.hpp"
#include "best.hpp"
#include "pair.hpp"
#include "rows.hpp"
#include "threads.hpp"

namespace varnelo::bulk {
namespace {

constexpr std::size_t kTile = 64;    // queries at once, at most
constexpr std::size_t kBlock = 256;  // palette colours at once
// Entries of working memory a part may use for a tile, before k takes over.
constexpr std::size_t kTileEntries = 4096;
// Comparisons a thread earns its start on.
constexpr std::size_t kMinWork = std::size_t{1} << 17;

struct Search {
    int measure;
    std::int32_t compareType;
    const AltColorList* list;
    bool clamp;
    std::size_t queryCount, paletteCount, k, tile;
    Ranking rank;
    Entry* scratch;  // tile * k entries per part
    std::size_t* indices;
    float* values;
};

// Records as the measure reads them.
inline ColorFeature load(const RgbRows& in, std::size_t i, const Search& s) {
    return s.measure == VARNELO_MEASURE_SCORE ? in.recordAt(i, s.clamp) : in.colourAt(i);
}
inline ColorFeature load(const RecordRows& in, std::size_t i, const Search& s) {
    return s.measure == VARNELO_MEASURE_SCORE || s.list != nullptr ? in.recordAt(i)
                                                                   : in.colourAt(i);
}

inline float pairValue(const Search& s, const ColorFeature& q, const ColorFeature& p) {
    switch (s.measure) {
        case VARNELO_MEASURE_RGB:
            return rgbValue(q, p, s.list);
        case VARNELO_MEASURE_LINE:
            return lineValue(q, p, s.list);
        default: {
            float ratio;
            return scoreValue(q, p, s.list, s.compareType, ratio);
        }
    }
}

// Any measure: every pair's value in full.
struct AnyScan {
    const ColorFeature* block = nullptr;
    void prepare(const ColorFeature* colours, std::size_t) { block = colours; }
    void scan(const Search& s, const ColorFeature& q, std::size_t first, std::size_t n,
              Best& best) const {
        for (std::size_t j = 0; j < n; ++j) {
            const float v = pairValue(s, q, block[j]);
            if (!best.full() || s.rank.before(v, best.last().value))
                best.offer(s.rank, v, first + j);
        }
    }
};

// The colour distance without a list: the palette's side of the measure
// once per block, and the key, monotonic in the value, decides whether a
// colour's value is worth computing at all: a value below the last one
// kept needs a key below that one's.
struct RgbScan {
    alignas(RgbDistance) unsigned char raw[kBlock * sizeof(RgbDistance)];
    const RgbDistance* batch() const {
        return std::launder(reinterpret_cast<const RgbDistance*>(raw));
    }
    void prepare(const ColorFeature* colours, std::size_t n) {
        for (std::size_t j = 0; j < n; ++j)
            new (raw + j * sizeof(RgbDistance)) RgbDistance(colours[j]);
    }
    void scan(const Search& s, const ColorFeature& q, std::size_t first, std::size_t n,
              Best& best) const {
        const RgbDistance* b = batch();
        const Channels colour = channelsOf(q);
        std::size_t j = 0;
        for (; j < n && !best.full(); ++j) {
            const double key = b[j].key(colour);
            best.offer(s.rank, toSingle(capped(RgbDistance::distance(key))), first + j,
                       key);
        }
        double limit = j < n ? best.last().key : 0.0;
        for (; j < n; ++j) {
            const double key = b[j].key(colour);
            if (key < limit) {
                const float v = toSingle(capped(RgbDistance::distance(key)));
                if (s.rank.before(v, best.last().value)) {
                    best.offer(s.rank, v, first + j, key);
                    limit = best.last().key;
                }
            }
        }
    }
};

template <class Scan, class In>
void searchPart(const Search& s, const In& queries, const In& palette, std::size_t begin,
                std::size_t end, unsigned part) {
    Entry* const scratch = s.scratch + part * s.tile * s.k;
    ColorFeature tileQueries[kTile];
    ColorFeature block[kBlock];
    Scan scan;
    for (std::size_t q0 = begin; q0 < end; q0 += s.tile) {
        const std::size_t n = end - q0 < s.tile ? end - q0 : s.tile;
        Best best[kTile] = {};
        for (std::size_t t = 0; t < n; ++t) {
            tileQueries[t] = load(queries, q0 + t, s);
            best[t] = Best(scratch + t * s.k, s.k);
        }
        for (std::size_t p0 = 0; p0 < s.paletteCount; p0 += kBlock) {
            const std::size_t m =
                s.paletteCount - p0 < kBlock ? s.paletteCount - p0 : kBlock;
            for (std::size_t j = 0; j < m; ++j) block[j] = load(palette, p0 + j, s);
            scan.prepare(block, m);
            for (std::size_t t = 0; t < n; ++t)
                scan.scan(s, tileQueries[t], p0, m, best[t]);
        }
        for (std::size_t t = 0; t < n; ++t) {
            const Entry* e = best[t].entries();
            for (std::size_t j = 0; j < s.k; ++j) {
                s.indices[(q0 + t) * s.k + j] = e[j].index;
                s.values[(q0 + t) * s.k + j] = e[j].value;
            }
        }
    }
}

template <class In>
int nearest(int measure, std::int32_t compareType, const void* queries,
            std::size_t queryStride, std::size_t queryCount, const void* palette,
            std::size_t paletteStride, std::size_t paletteCount, bool clamp,
            std::size_t rowSize, const AltColorList* alts, std::size_t k,
            std::size_t* indices, float* values, unsigned threads) {
    if (!validMeasure(measure)) return VARNELO_E_MEASURE;
    if (k == 0 || k > paletteCount) return VARNELO_E_K;
    Span in[3], out[2];
    if (int s = checkRows(queries, queryStride, queryCount, rowSize, in[0])) return s;
    if (int s = checkRows(palette, paletteStride, paletteCount, rowSize, in[1])) return s;
    if (int s = checkAlternatives(alts, in[2])) return s;
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    if (queryCount > most / k) return VARNELO_E_SIZE;
    if (int s = checkArray(indices, queryCount * k, sizeof *indices, out[0])) return s;
    if (int s = checkArray(values, queryCount * k, sizeof *values, out[1])) return s;
    if (int s = checkOverlaps(in, 3, out, 2)) return s;
    if (queryCount == 0) return VARNELO_OK;

    const std::size_t minRows = (kMinWork + paletteCount - 1) / paletteCount;
    const unsigned parts = partsFor(queryCount, minRows, threads);
    std::size_t tile = kTileEntries / k;
    tile = tile < 1 ? 1 : tile > kTile ? kTile : tile;
    if (k > most / sizeof(Entry) / tile / parts) return VARNELO_E_MEMORY;
    Entry* scratch = new (std::nothrow) Entry[parts * tile * k];
    if (scratch == nullptr) return VARNELO_E_MEMORY;

    const Search s{measure, compareType, listOrNull(alts),
                   clamp,   queryCount,  paletteCount,
                   k,       tile,        Ranking{measure == VARNELO_MEASURE_SCORE},
                   scratch, indices,     values};
    const In q{{static_cast<const unsigned char*>(queries), queryStride}};
    const In p{{static_cast<const unsigned char*>(palette), paletteStride}};
    const bool fast = measure == VARNELO_MEASURE_RGB && s.list == nullptr;
    runParts(queryCount, parts, [&](std::size_t begin, std::size_t end, unsigned part) {
        if (fast)
            searchPart<RgbScan>(s, q, p, begin, end, part);
        else
            searchPart<AnyScan>(s, q, p, begin, end, part);
    });
    delete[] scratch;
    return VARNELO_OK;
}

}  // namespace
}  // namespace varnelo::bulk

using namespace varnelo::bulk;

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_nearest_rgb(
    int measure, int32_t compareType, const uint8_t* queries, size_t queryStride,
    size_t queryCount, const uint8_t* palette, size_t paletteStride, size_t paletteCount,
    int32_t clamp, const AltColorList* alts, size_t k, size_t* indices, float* values,
    unsigned threads) {
    return nearest<RgbRows>(measure, compareType, queries, queryStride, queryCount,
                            palette, paletteStride, paletteCount, clamp != 0, 3, alts, k,
                            indices, values, threads);
}

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_nearest_records(
    int measure, int32_t compareType, const ColorFeature* queries, size_t queryStride,
    size_t queryCount, const ColorFeature* palette, size_t paletteStride,
    size_t paletteCount, const AltColorList* alts, size_t k, size_t* indices,
    float* values, unsigned threads) {
    return nearest<RecordRows>(measure, compareType, queries, queryStride, queryCount,
                               palette, paletteStride, paletteCount, false,
                               sizeof(ColorFeature), alts, k, indices, values, threads);
}
