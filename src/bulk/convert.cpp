// SPDX-License-Identifier: MIT
// RGB rows into records or ink fractions.
#include <cstring>

#include "arguments.hpp"
#include "rows.hpp"
#include "threads.hpp"

namespace varnelo::bulk {
namespace {

// Conversions are cheap: a thread earns its start on this many rows.
constexpr std::size_t kMinRows = 1u << 15;

// Shared by both exports, which return a nonzero status to their caller before any part runs. The
// output counts as count elements of outSize bytes without gaps, while the input rows may lie
// stride bytes apart.
int checkConvert(const std::uint8_t* rgb, std::size_t stride, std::size_t count,
                 const void* out, std::size_t outSize) {
    Span in, result;
    if (int s = checkRows(rgb, stride, count, 3, in)) return s;
    if (int s = checkArray(out, count, outSize, result)) return s;
    return checkOverlaps(&in, 1, &result, 1);
}

}  // namespace
}  // namespace varnelo::bulk

using namespace varnelo;
using namespace varnelo::bulk;

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_convert(const uint8_t* rgb,
                                                             size_t stride, size_t count,
                                                             int32_t clamp,
                                                             ColorFeature* records,
                                                             unsigned threads) {
    if (int s = checkConvert(rgb, stride, count, records, sizeof *records)) return s;
    const RgbRows in{{rgb, stride}};
    // Each part writes only records[begin] up to records[end - 1], so the workers share nothing
    // they change and need no lock.
    runParts(count, partsFor(count, kMinRows, threads),
             [&](std::size_t begin, std::size_t end, unsigned) {
                 for (std::size_t i = begin; i < end; ++i) {
                     const Channels c = in.channelsAt(i);
                     // Cleared first, so that padding, and any field the conversion might leave
                     // alone, never carries over what the caller's buffer held.
                     std::memset(&records[i], 0, sizeof records[i]);
                     convert(c.red, c.green, c.blue, records[i], clamp != 0);
                 }
             });
    return VARNELO_OK;
}

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_inks(const uint8_t* rgb,
                                                          size_t stride, size_t count,
                                                          int32_t clamp, float* inks,
                                                          unsigned threads) {
    // A row's four floats are checked as one element: with 4-byte floats, 10 rows need 160 bytes
    // at inks.
    if (int s = checkConvert(rgb, stride, count, inks, 4 * sizeof *inks)) return s;
    const RgbRows in{{rgb, stride}};
    runParts(count, partsFor(count, kMinRows, threads),
             [&](std::size_t begin, std::size_t end, unsigned) {
                 for (std::size_t i = begin; i < end; ++i) {
                     const Inks u = rowInks(in.at(i), clamp != 0);
                     // Row i owns the floats from 4 * i: row 3 fills inks[12] to inks[15], in the
                     // order c, m, y, k. Parts split by row thus never write the same float.
                     float* out = inks + 4 * i;
                     out[0] = u.c;
                     out[1] = u.m;
                     out[2] = u.y;
                     out[3] = u.k;
                 }
             });
    return VARNELO_OK;
}
