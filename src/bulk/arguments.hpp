// SPDX-License-Identifier: MIT
// Argument checks shared by the bulk functions.  Each check returns a status
// code; the functions write nothing until every check has passed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnelo_bulk.h"

namespace varnelo::bulk {

// The bytes an array occupies, [begin, begin + size); size 0 for none.
struct Span {
    std::uintptr_t begin = 0;
    std::size_t size = 0;
};

// rows rows of rowSize bytes, row i at byte i * stride (0: every row is the
// first).  Checks the pointer, the stride and that the extent fits.
int checkRows(const void* base, std::size_t stride, std::size_t rows, std::size_t rowSize,
              Span& span);

// count contiguous items of itemSize bytes.
int checkArray(const void* base, std::size_t count, std::size_t itemSize, Span& span);

// A shared list of alternatives, or none.
int checkAlternatives(const AltColorList* alts, Span& span);

inline bool validMeasure(int measure) {
    return measure == VARNELO_MEASURE_RGB || measure == VARNELO_MEASURE_LINE ||
           measure == VARNELO_MEASURE_SCORE;
}

// VARNELO_E_OVERLAP when any output overlaps an input or another output.
int checkOverlaps(const Span* inputs, std::size_t inputCount, const Span* outputs,
                  std::size_t outputCount);

// A NULL list or one with no colours is no list: the comparisons treat them
// the same.
inline const AltColorList* listOrNull(const AltColorList* alts) {
    return alts != nullptr && alts->count != 0 ? alts : nullptr;
}

}  // namespace varnelo::bulk
