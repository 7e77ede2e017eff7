// SPDX-License-Identifier: MIT
// Nearest-colour search: for each query the k best of a palette.  Large
// searches go through a palette index (indexed.hpp), built for the call or
// kept by the caller; the rest, and records scored by their own inks,
// which no index orders, compare every pair.  There, queries are taken in
// tiles and the palette in blocks, so each block is read and prepared once
// per tile, not once per query; every query still sees the palette in index
// order.
#include <cmath>
#include <limits>
#include <new>

#include "arguments.hpp"
#include "indexed.hpp"
#include "threads.hpp"

namespace varnelo::bulk {
namespace {

constexpr std::size_t kTile = 64;    // queries at once, at most
constexpr std::size_t kBlock = 256;  // palette colours at once
// Entries of working memory a part may use for a tile, before k takes over.
constexpr std::size_t kTileEntries = 4096;
// Comparisons a thread earns its start on.
constexpr std::size_t kMinWork = std::size_t{1} << 17;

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
void searchPart(const Search& s, std::size_t tile, Entry* scratch, const In& queries,
                const In& palette, std::size_t begin, std::size_t end) {
    ColorFeature tileQueries[kTile];
    ColorFeature block[kBlock];
    Scan scan;
    for (std::size_t q0 = begin; q0 < end; q0 += tile) {
        const std::size_t n = end - q0 < tile ? end - q0 : tile;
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

// Compares every pair.
template <class In>
int bruteForce(const Search& s, const In& q, const In& p, unsigned threads) {
    const std::size_t minRows = (kMinWork + s.paletteCount - 1) / s.paletteCount;
    const unsigned parts = partsFor(s.queryCount, minRows, threads);
    std::size_t tile = kTileEntries / s.k;
    tile = tile < 1 ? 1 : tile > kTile ? kTile : tile;
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    if (s.k > most / sizeof(Entry) / tile / parts) return VARNELO_E_MEMORY;
    Entry* scratch = new (std::nothrow) Entry[parts * tile * s.k];
    if (scratch == nullptr) return VARNELO_E_MEMORY;
    const bool fast = s.measure == VARNELO_MEASURE_RGB && s.list == nullptr;
    runParts(s.queryCount, parts, [&](std::size_t begin, std::size_t end, unsigned part) {
        Entry* const own = scratch + part * tile * s.k;
        if (fast)
            searchPart<RgbScan>(s, tile, own, q, p, begin, end);
        else
            searchPart<AnyScan>(s, tile, own, q, p, begin, end);
    });
    delete[] scratch;
    return VARNELO_OK;
}

// Palettes from which all queries are ordered at once.
constexpr std::size_t kOrderAllFrom = 4096;

// Through an index, each worker with k entries of its own.
template <class In>
int throughIndex(const Search& s, const PaletteIndex& index, const In& q,
                 unsigned threads) {
    // A query costs about as much as this many comparisons.
    const std::size_t perQuery = 256 + 4 * s.k;
    const unsigned parts = partsFor(s.queryCount, kMinWork / perQuery + 1, threads);
    // Each worker's entries on cache lines of their own, written all the time.
    constexpr std::size_t kLine = 128 / sizeof(Found);
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    if (s.k > most / sizeof(Found) / (parts + 1) - kLine) return VARNELO_E_MEMORY;
    const std::size_t own = (s.k + kLine - 1) / kLine * kLine;
    Found* found = new (std::nothrow) Found[(parts + 1) * own];
    if (found == nullptr) return VARNELO_E_MEMORY;
    // Ordering every query at once costs passes over them all, which pay
    // where queries are dear: in a large palette.  Else each worker orders
    // its own rows.
    const std::uint64_t* order =
        index.size() >= kOrderAllFrom ? curveOrder(q, s.queryCount, parts) : nullptr;
    runParts(s.queryCount, parts, [&](std::size_t begin, std::size_t end, unsigned part) {
        searchIndexed(s, index, q, order, begin, end, found + (part + 1) * own);
    });
    delete[] order;
    delete[] found;
    return VARNELO_OK;
}

// Whether an index built for the call pays: it costs about as much as
// comparing a few dozen queries with the whole palette, and cannot rule
// much out when k is a good part of the palette.
bool worthIndexing(std::size_t queryCount, std::size_t paletteCount, std::size_t k) {
    return queryCount >= 32 && paletteCount >= 64 && k <= paletteCount / 8 &&
           paletteCount <= PaletteIndex::kMostColours;
}

// The palette's colours, packed for the index; false where memory is short.
template <class In>
bool buildIndex(PaletteIndex& index, const In& palette, std::size_t count) {
    std::uint32_t* colours = new (std::nothrow) std::uint32_t[count];
    if (colours == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const Channels c = palette.channelsAt(i);
        colours[i] = c.red | c.green << 8 | c.blue << 16;
    }
    const bool built = index.build(colours, count);
    delete[] colours;
    return built;
}

// The checks every search makes, palette given; out[0] and out[1] the outputs.
int checkSearch(int measure, const void* queries, std::size_t queryStride,
                std::size_t queryCount, std::size_t rowSize, std::size_t paletteCount,
                const AltColorList* alts, std::size_t k, const std::size_t* indices,
                const float* values, Span* in, Span* out) {
    if (!validMeasure(measure)) return VARNELO_E_MEASURE;
    if (k == 0 || k > paletteCount) return VARNELO_E_K;
    if (int s = checkRows(queries, queryStride, queryCount, rowSize, in[0])) return s;
    if (int s = checkAlternatives(alts, in[2])) return s;
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    if (queryCount > most / k) return VARNELO_E_SIZE;
    if (int s = checkArray(indices, queryCount * k, sizeof *indices, out[0])) return s;
    if (int s = checkArray(values, queryCount * k, sizeof *values, out[1])) return s;
    return VARNELO_OK;
}

template <class In>
int nearest(int measure, std::int32_t compareType, const void* queries,
            std::size_t queryStride, std::size_t queryCount, const void* palette,
            std::size_t paletteStride, std::size_t paletteCount, bool clamp,
            std::size_t rowSize, const AltColorList* alts, std::size_t k,
            std::size_t* indices, float* values, unsigned threads) {
    Span in[3], out[2];
    if (int s = checkSearch(measure, queries, queryStride, queryCount, rowSize,
                            paletteCount, alts, k, indices, values, in, out))
        return s;
    if (int s = checkRows(palette, paletteStride, paletteCount, rowSize, in[1])) return s;
    if (int s = checkOverlaps(in, 3, out, 2)) return s;
    if (queryCount == 0) return VARNELO_OK;

    const Search s{measure,
                   compareType,
                   listOrNull(alts),
                   clamp,
                   queryCount,
                   paletteCount,
                   k,
                   Ranking{measure == VARNELO_MEASURE_SCORE},
                   indices,
                   values};
    const In q{{static_cast<const unsigned char*>(queries), queryStride}};
    const In p{{static_cast<const unsigned char*>(palette), paletteStride}};
    if (indexable(s, rowSize == sizeof(ColorFeature)) &&
        worthIndexing(queryCount, paletteCount, k)) {
        PaletteIndex index;
        if (buildIndex(index, p, paletteCount)) return throughIndex(s, index, q, threads);
    }
    return bruteForce(s, q, p, threads);
}

}  // namespace
}  // namespace varnelo::bulk

using namespace varnelo::bulk;

namespace {

// VarneloPalette stays incomplete: what a palette holds is no part of the
// interface.
VarneloPalette* handle(PaletteIndex* index) {
    return reinterpret_cast<VarneloPalette*>(index);
}
const PaletteIndex& indexOf(const VarneloPalette* palette) {
    return *reinterpret_cast<const PaletteIndex*>(palette);
}

}  // namespace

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

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_palette_rgb(
    const uint8_t* colours, size_t stride, size_t count, VarneloPalette** palette) {
    if (palette == nullptr) return VARNELO_E_NULL;
    *palette = nullptr;
    Span span;
    if (int s = checkRows(colours, stride, count, 3, span)) return s;
    if (count > PaletteIndex::kMostColours) return VARNELO_E_SIZE;
    PaletteIndex* made = new (std::nothrow) PaletteIndex;
    if (made == nullptr) return VARNELO_E_MEMORY;
    if (!buildIndex(*made, RgbRows{{colours, stride}}, count)) {
        delete made;
        return VARNELO_E_MEMORY;
    }
    *palette = handle(made);
    return VARNELO_OK;
}

extern "C" VARNELO_BULK_API size_t VARNELO_CALL
varnelo_palette_size(const VarneloPalette* palette) {
    return palette == nullptr ? 0 : indexOf(palette).size();
}

extern "C" VARNELO_BULK_API int VARNELO_CALL
varnelo_palette_nearest(const VarneloPalette* palette, int measure, int32_t compareType,
                        const uint8_t* queries, size_t queryStride, size_t queryCount,
                        int32_t clamp, const AltColorList* alts, size_t k,
                        size_t* indices, float* values, unsigned threads) {
    if (palette == nullptr) return VARNELO_E_NULL;
    Span in[3], out[2];
    const PaletteIndex& index = indexOf(palette);
    const std::size_t paletteCount = index.size();
    if (int s = checkSearch(measure, queries, queryStride, queryCount, 3, paletteCount,
                            alts, k, indices, values, in, out))
        return s;
    if (int s = checkOverlaps(in, 3, out, 2)) return s;
    if (queryCount == 0) return VARNELO_OK;
    const Search s{measure,
                   compareType,
                   listOrNull(alts),
                   clamp != 0,
                   queryCount,
                   paletteCount,
                   k,
                   Ranking{measure == VARNELO_MEASURE_SCORE},
                   indices,
                   values};
    return throughIndex(
        s, index, RgbRows{{static_cast<const unsigned char*>(queries), queryStride}},
        threads);
}

extern "C" VARNELO_BULK_API void VARNELO_CALL
varnelo_palette_free(VarneloPalette* palette) {
    delete reinterpret_cast<PaletteIndex*>(palette);
}
