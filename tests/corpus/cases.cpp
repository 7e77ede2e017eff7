// SPDX-License-Identifier: MIT
// The golden corpus's cases for hosts in other languages, as a small shared
// library: corpus_case fills one case, laid out as below, so that a host
// runs the same inputs through its own binding without re-implementing the
// generator.  Built by the stages that need it, not by CMake.
#include <cstddef>

#include "corpus.hpp"

using corpus::Case;

// The layout hosts mirror: keep these in step with their declarations.
static_assert(offsetof(Case, wide) == 0);
static_assert(offsetof(Case, clamp) == 12);
static_assert(offsetof(Case, prefill) == 16);
static_assert(offsetof(Case, a) == 64);
static_assert(offsetof(Case, b) == 112);
static_assert(offsetof(Case, convertA) == 160);
static_assert(offsetof(Case, convertB) == 161);
static_assert(offsetof(Case, hasList) == 162);
static_assert(offsetof(Case, list) == 164);
static_assert(offsetof(Case, compareType) == 292);
static_assert(offsetof(Case, gray) == 296);
static_assert(offsetof(Case, refDensity) == 300);
static_assert(sizeof(Case) == 304);

extern "C" __attribute__((visibility("default"))) std::uint32_t corpus_cases() {
    return corpus::kCases;
}

extern "C" __attribute__((visibility("default"))) void corpus_case(std::uint32_t index,
                                                                   Case* out) {
    *out = corpus::make(index);
}
