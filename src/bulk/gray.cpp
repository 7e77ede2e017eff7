// SPDX-License-Identifier: MIT
// Gray levels against reference densities.
#include "arguments.hpp"
#include "rows.hpp"
#include "threads.hpp"

namespace {
constexpr std::size_t kMinRows = 1u << 15;
}

using namespace varnelo::bulk;

extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_gray(
    const float* gray, size_t grayStride, const float* refDensity, size_t refStride,
    size_t count, float* quotient, float* shortfall, unsigned threads) {
    Span in[2], out[2];
    if (int s = checkRows(gray, grayStride, count, sizeof(float), in[0])) return s;
    if (int s = checkRows(refDensity, refStride, count, sizeof(float), in[1])) return s;
    // Both results are packed arrays of count floats and both are required to pass the check; only
    // the two inputs take a stride.
    if (int s = checkArray(quotient, count, sizeof(float), out[0])) return s;
    if (int s = checkArray(shortfall, count, sizeof(float), out[1])) return s;
    if (int s = checkOverlaps(in, 2, out, 2)) return s;
    runParts(count, partsFor(count, kMinRows, threads),
             [&](std::size_t begin, std::size_t end, unsigned) {
                 for (std::size_t i = begin; i < end; ++i) {
                     // Not const: the level goes into the call as the gray value and is read back
                     // after it as the quotient. The store to quotient[i] therefore has to follow
                     // the call, whose own result is the shortfall, rounded to single precision.
                     float level = loadAt<float>(gray, grayStride, i);
                     const float ref = loadAt<float>(refDensity, refStride, i);
                     shortfall[i] = varnelo::toSingle(varnelo::featLv3Gray(level, ref));
                     quotient[i] = level;
                 }
             });
    return VARNELO_OK;
}
