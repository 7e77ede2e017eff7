// A stand-in for the bulk interface where its sources are not in the tree:
// the functions of varnelo_bulk.h the package calls, one row at a time on
// the calling thread, over the six exports.
#include <cstddef>

#include "varnelo_bulk.h"

namespace {

// A stride of 0 passes because the loops then read the first row every time. For rows of 3 bytes,
// strides 1 and 2 are refused, while 3 and 4 pass.
bool badStride(std::size_t stride, std::size_t row) {
    return stride != 0 && stride < row;
}

// The record starts zeroed, so whatever Rgb2Cmyk_Max leaves unset reads as 0 in the comparisons
// and not as leftover stack contents.
ColorFeature fromRow(const uint8_t* row, int32_t clamp) {
    ColorFeature f{};
    Rgb2Cmyk_Max(row[0], row[1], row[2], &f, clamp);
    return f;
}

float measure(int kind, int32_t type, const ColorFeature& a, const ColorFeature& b,
              const AltColorList* alts, float* ratio) {
    // The score call is handed a place for its ratio every time; when the caller wants none, it
    // lands here and is dropped.
    float ignored;
    switch (kind) {
        case VARNELO_MEASURE_RGB:
            return cmp_featLv2(&a, &b, alts);
        case VARNELO_MEASURE_LINE:
            return cmp_featLv3PointToLine(&a, &b, alts);
        // Both callers refuse a kind outside 0 to 2 first, so what reaches this branch is
        // VARNELO_MEASURE_SCORE.
        default:
            return Cmp_FeatLv3CMYK(&a, &b, alts, type, ratio ? ratio : &ignored);
    }
}

// Better: a smaller distance, a larger score (NaN last), ties to the lower
// index.
bool better(int kind, float x, float y) {
    // A NaN on either side makes x > y false, so the second half is what lets a number displace a
    // NaN. Two NaNs give false, and the earlier one stays ahead.
    if (kind == VARNELO_MEASURE_SCORE) return x > y || (y != y && x == x);
    return x < y;
}

}  // namespace

extern "C" {

const char* varnelo_status_message(int status) { return status == 0 ? "ok" : "error"; }

int varnelo_bulk_version(void) {
    // Version 1.2.3 would give 10203.
    return VARNELO_VERSION_MAJOR * 10000 + VARNELO_VERSION_MINOR * 100 +
           VARNELO_VERSION_PATCH;
}

int varnelo_inks(const uint8_t* rgb, std::size_t stride, std::size_t count, int32_t clamp,
                 float* inks, unsigned) {
    if (count != 0 && (rgb == nullptr || inks == nullptr)) return VARNELO_E_NULL;
    if (badStride(stride, 3)) return VARNELO_E_STRIDE;
    for (std::size_t i = 0; i < count; ++i) {
        const ColorFeature f = fromRow(rgb + i * stride, clamp);
        inks[4 * i] = f.c;
        inks[4 * i + 1] = f.m;
        inks[4 * i + 2] = f.y;
        inks[4 * i + 3] = f.k;
    }
    return VARNELO_OK;
}

int varnelo_compare_rgb(int kind, int32_t type, const uint8_t* a, std::size_t aStride,
                        const uint8_t* b, std::size_t bStride, std::size_t count,
                        int32_t clamp, const AltColorList* alts, float* out,
                        float* ratios, unsigned) {
    if (count != 0 && (a == nullptr || b == nullptr || out == nullptr))
        return VARNELO_E_NULL;
    if (badStride(aStride, 3) || badStride(bStride, 3)) return VARNELO_E_STRIDE;
    if (kind < 0 || kind > 2) return VARNELO_E_MEASURE;
    // All refusals come before the loop, so a call that returns an error has written no result.
    if (alts != nullptr && alts->count > VARNELO_MAX_ALTERNATIVES)
        return VARNELO_E_ALTERNATIVES;
    for (std::size_t i = 0; i < count; ++i) {
        const ColorFeature x = fromRow(a + i * aStride, clamp);
        const ColorFeature y = fromRow(b + i * bStride, clamp);
        // For the two distances ratios stays untouched, as measure writes through its last
        // argument only when scoring.
        out[i] = measure(kind, type, x, y, alts, ratios ? ratios + i : nullptr);
    }
    return VARNELO_OK;
}

int varnelo_nearest_rgb(int kind, int32_t type, const uint8_t* queries,
                        std::size_t queryStride, std::size_t queryCount,
                        const uint8_t* palette, std::size_t paletteStride,
                        std::size_t paletteCount, int32_t clamp, const AltColorList* alts,
                        std::size_t k, std::size_t* indices, float* values, unsigned) {
    if (kind < 0 || kind > 2) return VARNELO_E_MEASURE;
    // An empty palette is refused here too, since no k of at least 1 fits it. Past this line each
    // query has at least k candidates, so its row is always filled.
    if (k == 0 || k > paletteCount) return VARNELO_E_K;
    if (badStride(queryStride, 3) || badStride(paletteStride, 3)) return VARNELO_E_STRIDE;
    for (std::size_t q = 0; q < queryCount; ++q) {
        const ColorFeature x = fromRow(queries + q * queryStride, clamp);
        std::size_t* idx = indices + q * k;
        float* val = values + q * k;
        std::size_t have = 0;
        for (std::size_t p = 0; p < paletteCount; ++p) {
            const float v =
                measure(kind, type, x, fromRow(palette + p * paletteStride, clamp), alts,
                        nullptr);
            // The first `have` entries of the row are kept sorted, best first, and v is inserted
            // by walking up from their end. With k = 2 and distances 5, 3, 4 the row goes from {5}
            // to {3, 5} to {3, 4}, with indices 1 and 2.
            std::size_t at = have;
            while (at > 0 && better(kind, v, val[at - 1])) --at;
            // Only a full row can get here with at == k: v beat none of the k entries kept.
            if (at >= k) continue;
            // In a full row the shift starts at k - 1, which overwrites the worst entry; otherwise
            // the row grows by one.
            for (std::size_t j = (have < k ? have : k - 1); j > at; --j) {
                idx[j] = idx[j - 1];
                val[j] = val[j - 1];
            }
            idx[at] = p;
            val[at] = v;
            if (have < k) ++have;
        }
    }
    return VARNELO_OK;
}

int varnelo_gray(const float* gray, std::size_t grayStride, const float* refDensity,
                 std::size_t refStride, std::size_t count, float* quotient,
                 float* shortfall, unsigned) {
    for (std::size_t i = 0; i < count; ++i) {
        // Cmp_FeatLv3Gray overwrites the level it is given, so it works on a copy and the input
        // stays as it was.
        float g = *reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(gray) +
                                                  i * grayStride);
        const float* r = reinterpret_cast<const float*>(
            reinterpret_cast<const uint8_t*>(refDensity) + i * refStride);
        // This call has to come before g is stored, because it is what turns g into the quotient.
        shortfall[i] = Cmp_FeatLv3Gray(&g, r);
        quotient[i] = g;
    }
    return VARNELO_OK;
}

}  // extern "C"
