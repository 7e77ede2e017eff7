// SPDX-License-Identifier: MIT
// Single-precision constants of the colour arithmetic, fixed by bit pattern so
// that no compiler's decimal conversion can move them.
#pragma once

#include <bit>
#include <cstdint>

#include "varnelo.h"

// Refuse builds whose arithmetic would not be plain IEEE double.
#if defined(__FAST_MATH__)
#    error "value-changing floating-point optimisation is not allowed"
#endif
#if defined(__i386__) && !defined(__SSE2_MATH__)
#    error "32-bit x86 needs SSE2 arithmetic (-msse2 -mfpmath=sse), not x87"
#endif

namespace varnelo {

// 1/255, a hair above it: 0.0039215688593685627.
inline constexpr float kInv255 = std::bit_cast<float>(std::uint32_t{0x3B808081});
// Floor of converted ink fractions: 0.004000000189989805.
inline constexpr float kConvFloor = std::bit_cast<float>(std::uint32_t{0x3B83126F});
// Floor of ink fractions before ratios: 0.009999999776482582.
inline constexpr float kRatioFloor = std::bit_cast<float>(std::uint32_t{0x3C23D70A});

// The one NaN the library hands out.  Processors disagree on the sign and
// payload of a NaN they produce (x86 makes 0xFFC00000, ARM 0x7FC00000), so
// every NaN is replaced by this one where it leaves the library.
inline constexpr float kNaN = std::bit_cast<float>(std::uint32_t{0x7FC00000});

// An alternative list holds 30 colours; a larger count is read as 30.
inline constexpr unsigned kMaxAlternatives = VARNELO_MAX_ALTERNATIVES;

}  // namespace varnelo
