// SPDX-License-Identifier: MIT
#include "arguments.hpp"

#include <limits>

namespace varnelo::bulk {
namespace {

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

// A span must also fit in the address space after its start.
int makeSpan(const void* base, std::size_t size, Span& span) {
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    if (size > std::numeric_limits<std::uintptr_t>::max() - begin) return VARNELO_E_SIZE;
    span = {begin, size};
    return VARNELO_OK;
}

}  // namespace

int checkRows(const void* base, std::size_t stride, std::size_t rows, std::size_t rowSize,
              Span& span) {
    span = {};
    if (rows == 0) return VARNELO_OK;
    if (base == nullptr) return VARNELO_E_NULL;
    if (stride != 0 && stride < rowSize) return VARNELO_E_STRIDE;
    std::size_t size = rowSize;
    if (stride != 0) {
        if (rows - 1 > (kMax - rowSize) / stride) return VARNELO_E_SIZE;
        size = (rows - 1) * stride + rowSize;
    }
    return makeSpan(base, size, span);
}

int checkArray(const void* base, std::size_t count, std::size_t itemSize, Span& span) {
    span = {};
    if (count == 0) return VARNELO_OK;
    if (base == nullptr) return VARNELO_E_NULL;
    if (count > kMax / itemSize) return VARNELO_E_SIZE;
    return makeSpan(base, count * itemSize, span);
}

int checkAlternatives(const AltColorList* alts, Span& span) {
    span = {};
    if (alts == nullptr) return VARNELO_OK;
    if (alts->count > VARNELO_MAX_ALTERNATIVES) return VARNELO_E_ALTERNATIVES;
    return makeSpan(alts, sizeof *alts, span);
}

int checkOverlaps(const Span* inputs, std::size_t inputCount, const Span* outputs,
                  std::size_t outputCount) {
    const auto meet = [](const Span& x, const Span& y) {
        return x.size != 0 && y.size != 0 && x.begin < y.begin + y.size &&
               y.begin < x.begin + x.size;
    };
    for (std::size_t o = 0; o < outputCount; ++o) {
        for (std::size_t i = 0; i < inputCount; ++i)
            if (meet(outputs[o], inputs[i])) return VARNELO_E_OVERLAP;
        for (std::size_t p = 0; p < o; ++p)
            if (meet(outputs[o], outputs[p])) return VARNELO_E_OVERLAP;
    }
    return VARNELO_OK;
}

}  // namespace varnelo::bulk
