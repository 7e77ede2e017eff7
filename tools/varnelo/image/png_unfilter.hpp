// SPDX-License-Identifier: MIT
// PNG's row filters undone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnelo::image {

// One row of filter `type` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) undone:
// out = raw + predictor(out, prior), prior being the row above (zeros for
// the first).  False for any other type.
bool unfilterRow(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                 std::uint8_t* out, std::size_t rowBytes, unsigned pixelBytes);

}  // namespace varnelo::image
