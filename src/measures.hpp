// SPDX-License-Identifier: MIT
// The library's measures in double precision.  Exported entry points round
// the results once; nested measures use these values unrounded.
#pragma once

#include <cstdint>

#include "constants.hpp"
#include "varnelo.h"

namespace varnelo {

// Rounds a result to single precision where it leaves the library: into an
// out-parameter or as a return value.  NaNs come out as kNaN on every target.
inline float toSingle(double x) { return x != x ? kNaN : static_cast<float>(x); }

void convert(unsigned red, unsigned green, unsigned blue, ColorFeature& record,
             bool clamp);

// The comparisons, each with its alternate-colour search.
double featLv2(const ColorFeature& a, const ColorFeature& b, const AltColorList* list);
double featLv3PointToLine(const ColorFeature& a, const ColorFeature& b,
                          const AltColorList* list);
double featLv3CmykLine(const ColorFeature& a, const ColorFeature& b);
double featLv3Cmyk(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                   std::int32_t compareType, float& inkRatio);
double featLv3Gray(float& gray, const float& refDensity);

}  // namespace varnelo
