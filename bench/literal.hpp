// SPDX-License-Identifier: MIT
// The literal baseline: the comparisons written the plain way, one working
// record per call, every alternative converted with its divisions and
// measured by a nested call without a list.  It exists only to be timed
// against the library and to check, bit for bit, that the library's faster
// search gives the same results.  Never part of the library.
#pragma once

#include <cstdint>

#include "varnelo.h"

// Same signatures as the exports.  C linkage keeps the names plain, so that
// the instruction counter can toggle on them.
extern "C" {
void lit_Rgb2Cmyk_Max(unsigned red, unsigned green, unsigned blue, ColorFeature* record,
                      int32_t clamp);
float lit_cmp_featLv2(const ColorFeature* a, const ColorFeature* b,
                      const AltColorList* list);
float lit_cmp_featLv3PointToLine(const ColorFeature* a, const ColorFeature* b,
                                 const AltColorList* list);
float lit_Cmp_FeatLv3CMYK(const ColorFeature* a, const ColorFeature* b,
                          const AltColorList* list, int32_t compareType, float* inkRatio);
}
