// SPDX-License-Identifier: MIT
// PNG's row filters undone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnelo::image {

// Bytes [from, from + n) of a row of filter `type` (0 None, 1 Sub, 2 Up,
// 3 Average, 4 Paeth) undone: out = raw + predictor(out, prior), prior being
// the row above (zeros for the first), `raw` the piece's own bytes and
// out[0, from) already undone.  A row may so arrive piece by piece, at any
// split.  False for any other type.
bool unfilterPiece(int type, const std::uint8_t* raw, const std::uint8_t* prior,
                   std::uint8_t* out, std::size_t from, std::size_t n,
                   unsigned pixelBytes);

}  // namespace varnelo::image
