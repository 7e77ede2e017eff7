// SPDX-License-Identifier: MIT
// Gray level against a reference ink density.
#include "constants.hpp"
#include "measures.hpp"

namespace varnelo {

// Overwrites gray with the density quotient, so a second call on the same variable takes that as
// its gray level. The result uses the unrounded quotient: gray 0 against 0.5 stores 2 and returns
// -255.
double featLv3Gray(float& gray, const float& refDensity) {
    const double density = 1.0 - gray * static_cast<double>(kInv255);
    const double quotient = density / refDensity;
    gray = toSingle(quotient);
    return (1.0 - quotient) * static_cast<double>(255.0f);
}

}  // namespace varnelo

extern "C" VARNELO_API float VARNELO_CALL Cmp_FeatLv3Gray(float* gray,
                                                          const float* refDensity) {
    return varnelo::toSingle(varnelo::featLv3Gray(*gray, *refDensity));
}
