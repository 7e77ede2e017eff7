/* SPDX-License-Identifier: MIT */
/*
 * varnelo_bulk.h - Varnelo's comparisons over arrays of colours.
 *
 * libVarneloBulk (VarneloBulk.dll on Windows) runs the comparisons of
 * varnelo.h over many colours per call: conversions, pairwise comparisons,
 * one colour against many, and nearest-colour search in a palette.  It is
 * built from the same sources as libVarnelo, and every value it writes is,
 * bit for bit, what the corresponding call of varnelo.h returns.
 *
 * Conventions, for every function below:
 *  - Colours come in one of two forms:
 *      RGB rows: `count` rows of three bytes (red, green, blue), row i at
 *        byte i * stride.  A stride of 3 is a packed array; 4 reads RGBA or
 *        RGBX pixels; a stride of 0 repeats the first row for every row (one
 *        colour against many).  RGB rows are converted into records as
 *        Rgb2Cmyk_Max does, with the `clamp` argument (1, the floor, is how
 *        hosts usually prepare records).
 *      Records: `count` ColorFeature records, record i at byte i * stride
 *        (stride sizeof(ColorFeature), or 0 to repeat the first record).
 *    A stride may be any number of bytes from one row up (or 0); rows need
 *    no alignment.
 *  - A measure selects the comparison:
 *      VARNELO_MEASURE_RGB    cmp_featLv2, a distance
 *      VARNELO_MEASURE_LINE   cmp_featLv3PointToLine, a distance
 *      VARNELO_MEASURE_SCORE  Cmp_FeatLv3CMYK with `compareType`, a score;
 *                             its ink ratios are written too where asked for
 *    `compareType` is read for VARNELO_MEASURE_SCORE only.
 *  - `alts` is one AltColorList shared by every row, standing in for the
 *    first colour (A) of each comparison, or NULL for none.  Unlike the
 *    per-call functions, which read 30 of a longer list, a count above 30
 *    is refused (VARNELO_E_ALTERNATIVES).
 *  - `threads` is how many threads may work on the call: 0 means one per
 *    processor, 1 the calling thread only; at most 512 are used.  Small
 *    calls stay on the calling thread whatever is asked.  Results never
 *    depend on the thread count or on scheduling.  A call starts and joins
 *    its own threads; the library keeps no state between calls and may be
 *    called from many threads at once, loaded and unloaded freely.  Where a
 *    thread cannot be started, the work runs on the threads that could, and
 *    the call still succeeds.
 *  - Every function checks its arguments first and, on an error, returns
 *    its code and writes nothing.  A NULL pointer with a count of 0 is fine.
 *    Outputs must not overlap inputs or each other (VARNELO_E_OVERLAP); an
 *    input spans the bytes from its first row to the end of its last.
 *  - Nothing is allocated per row: memory grows only with the thread count
 *    and, in nearest-colour search, with k and the palette.
 */
#ifndef VARNELO_BULK_H
#define VARNELO_BULK_H

#include "varnelo.h"

#if defined(_WIN32) || defined(__CYGWIN__)
#    if defined(VARNELO_BULK_BUILDING)
#        define VARNELO_BULK_API __declspec(dllexport)
#    elif defined(VARNELO_STATIC)
#        define VARNELO_BULK_API
#    else
#        define VARNELO_BULK_API __declspec(dllimport)
#    endif
#elif defined(__GNUC__) && defined(VARNELO_BULK_BUILDING)
#    define VARNELO_BULK_API __attribute__((visibility("default")))
#else
#    define VARNELO_BULK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Measures. */
#define VARNELO_MEASURE_RGB 0
#define VARNELO_MEASURE_LINE 1
#define VARNELO_MEASURE_SCORE 2

/* Status codes: every function returns one. */
#define VARNELO_OK 0
#define VARNELO_E_NULL 1         /* a pointer is NULL while its count is not 0 */
#define VARNELO_E_STRIDE 2       /* a stride is neither 0 nor at least one row */
#define VARNELO_E_MEASURE 3      /* the measure is none of VARNELO_MEASURE_* */
#define VARNELO_E_K 4            /* k is 0 or larger than the palette */
#define VARNELO_E_ALTERNATIVES 5 /* the list's count is above 30 */
#define VARNELO_E_OVERLAP 6      /* an output overlaps an input or another output */
#define VARNELO_E_SIZE 7         /* count times row size does not fit in memory */
#define VARNELO_E_MEMORY 8       /* working memory for k could not be had */
/* Where several arguments are wrong, which of their codes is returned is
 * not specified. */

/* A short English description of a status code, never NULL. */
VARNELO_BULK_API const char* VARNELO_CALL varnelo_status_message(int status);

/* The library's version, MAJOR * 10000 + MINOR * 100 + PATCH. */
VARNELO_BULK_API int VARNELO_CALL varnelo_bulk_version(void);

/*
 * Conversion: count RGB rows into count records, as Rgb2Cmyk_Max fills them
 * (every byte it leaves alone is written as 0), or into count * 4 floats
 * c, m, y, k per colour.
 */
VARNELO_BULK_API int VARNELO_CALL varnelo_convert(const uint8_t* rgb, size_t stride,
                                                  size_t count, int32_t clamp,
                                                  ColorFeature* records,
                                                  unsigned threads);
VARNELO_BULK_API int VARNELO_CALL varnelo_inks(const uint8_t* rgb, size_t stride,
                                               size_t count, int32_t clamp, float* inks,
                                               unsigned threads);

/*
 * Pairwise comparison: out[i] = the measure of b[i] against a[i] (and the
 * alternatives), for i < count.  With VARNELO_MEASURE_SCORE, ratios (may be
 * NULL) receives each pair's *inkRatio; with the distances it is ignored.
 * A stride of 0 on either side compares one colour against many.
 */
VARNELO_BULK_API int VARNELO_CALL varnelo_compare_rgb(
    int measure, int32_t compareType, const uint8_t* a, size_t aStride, const uint8_t* b,
    size_t bStride, size_t count, int32_t clamp, const AltColorList* alts, float* out,
    float* ratios, unsigned threads);
VARNELO_BULK_API int VARNELO_CALL varnelo_compare_records(
    int measure, int32_t compareType, const ColorFeature* a, size_t aStride,
    const ColorFeature* b, size_t bStride, size_t count, const AltColorList* alts,
    float* out, float* ratios, unsigned threads);

/*
 * Nearest-colour search: for each of queryCount queries (in the role of A,
 * with the alternatives) the k best of paletteCount palette colours (in the
 * role of B): the smallest distances, or the largest scores.  Row q of the
 * results, indices[q * k + j] and values[q * k + j] for j < k, lists them
 * best first; equal values go to the lower palette index, and a NaN score
 * ranks below every number.  Values are those varnelo_compare_* would
 * give for the pair.  1 <= k <= paletteCount, checked even when queryCount
 * is 0.
 *
 * A large search goes through an index of the palette, built for the call:
 * the results are the same as from comparing every pair, but only palette
 * colours that could be among a query's k best are measured, and a query of
 * the same colour as one just answered copies its results.  Records scored
 * by their own inks (VARNELO_MEASURE_SCORE in varnelo_nearest_records)
 * always compare every pair.  Working memory: about 40 bytes per palette
 * colour for the index (and 16 more while it is built), 16 bytes per query
 * of the block of rows a thread is at, and per thread 4096 entries of at
 * most 24 bytes, or k where k is larger.
 */
VARNELO_BULK_API int VARNELO_CALL varnelo_nearest_rgb(
    int measure, int32_t compareType, const uint8_t* queries, size_t queryStride,
    size_t queryCount, const uint8_t* palette, size_t paletteStride, size_t paletteCount,
    int32_t clamp, const AltColorList* alts, size_t k, size_t* indices, float* values,
    unsigned threads);
VARNELO_BULK_API int VARNELO_CALL varnelo_nearest_records(
    int measure, int32_t compareType, const ColorFeature* queries, size_t queryStride,
    size_t queryCount, const ColorFeature* palette, size_t paletteStride,
    size_t paletteCount, const AltColorList* alts, size_t k, size_t* indices,
    float* values, unsigned threads);

/*
 * A palette kept for many searches: its index is built once.  The palette
 * is count RGB rows, copied; varnelo_palette_nearest then searches it as
 * varnelo_nearest_rgb would, with the same results.  A palette is never
 * changed after it is made, so any number of threads may search it at
 * once; varnelo_palette_free (which takes NULL too) must come after every
 * search.  On an error *palette is set to NULL.
 */
typedef struct VarneloPalette VarneloPalette;
VARNELO_BULK_API int VARNELO_CALL varnelo_palette_rgb(const uint8_t* colours,
                                                      size_t stride, size_t count,
                                                      VarneloPalette** palette);
/* The number of colours, 0 for NULL. */
VARNELO_BULK_API size_t VARNELO_CALL varnelo_palette_size(const VarneloPalette* palette);
VARNELO_BULK_API int VARNELO_CALL varnelo_palette_nearest(
    const VarneloPalette* palette, int measure, int32_t compareType,
    const uint8_t* queries, size_t queryStride, size_t queryCount, int32_t clamp,
    const AltColorList* alts, size_t k, size_t* indices, float* values, unsigned threads);
VARNELO_BULK_API void VARNELO_CALL varnelo_palette_free(VarneloPalette* palette);

/*
 * Gray levels: for i < count, quotient[i] and shortfall[i] are what
 * Cmp_FeatLv3Gray leaves in *gray and returns for gray[i] and refDensity[i].
 * Strides are in bytes (sizeof(float), or 0 for one value for all).  Both
 * outputs are required.
 */
VARNELO_BULK_API int VARNELO_CALL varnelo_gray(const float* gray, size_t grayStride,
                                               const float* refDensity, size_t refStride,
                                               size_t count, float* quotient,
                                               float* shortfall, unsigned threads);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VARNELO_BULK_H */
