// SPDX-License-Identifier: MIT
// The golden corpus for a host outside the module: case i built by
// corpus::make into one buffer, where each field lies in it, and calls of
// the library's float-returning exports that hand back the result's bits.
// The host copies the cases into the library's module, runs them and
// digests the results.  The exports are imported from that module and
// called from here, module to module, because a float that passes through a
// JavaScript number may lose its NaN's bits.
#include <bit>
#include <cstddef>

#include "corpus.hpp"

namespace {
corpus::Case current;
}

// Addresses in the library's memory, not this module's.
using Address = uint32_t;

#define LIBRARY_IMPORT(name) \
    extern "C" __attribute__((import_module("varnelo"), import_name(#name)))
LIBRARY_IMPORT(cmp_featLv2) float importedLv2(Address a, Address b, Address list);
LIBRARY_IMPORT(cmp_featLv3PointToLine)
float importedLine(Address a, Address b, Address list);
LIBRARY_IMPORT(Cmp_FeatLv3CMYK)
float importedCmyk(Address a, Address b, Address list, int32_t type, Address ratio);
LIBRARY_IMPORT(Cmp_FeatLv3Gray) float importedGray(Address gray, Address ref);

#define CORPUS_EXPORT(name) extern "C" __attribute__((export_name(#name)))

CORPUS_EXPORT(corpus_cases) uint32_t corpus_cases() { return corpus::kCases; }

CORPUS_EXPORT(corpus_make) const corpus::Case* corpus_make(uint32_t index) {
    current = corpus::make(index);
    return &current;
}

// Byte offsets of the fields of a case, in this order: wide, clamp, prefill,
// a, b, convertA, convertB, hasList, list, compareType, gray, refDensity;
// then the size of a case.
CORPUS_EXPORT(corpus_layout) uint32_t corpus_layout(uint32_t field) {
    using corpus::Case;
    constexpr uint32_t kOffsets[] = {offsetof(Case, wide),
                                     offsetof(Case, clamp),
                                     offsetof(Case, prefill),
                                     offsetof(Case, a),
                                     offsetof(Case, b),
                                     offsetof(Case, convertA),
                                     offsetof(Case, convertB),
                                     offsetof(Case, hasList),
                                     offsetof(Case, list),
                                     offsetof(Case, compareType),
                                     offsetof(Case, gray),
                                     offsetof(Case, refDensity),
                                     sizeof(Case)};
    return field < sizeof kOffsets / sizeof kOffsets[0] ? kOffsets[field] : 0;
}

CORPUS_EXPORT(corpus_lv2) uint32_t corpus_lv2(Address a, Address b, Address list) {
    return std::bit_cast<uint32_t>(importedLv2(a, b, list));
}

CORPUS_EXPORT(corpus_line) uint32_t corpus_line(Address a, Address b, Address list) {
    return std::bit_cast<uint32_t>(importedLine(a, b, list));
}

CORPUS_EXPORT(corpus_cmyk)
uint32_t corpus_cmyk(Address a, Address b, Address list, int32_t type, Address ratio) {
    return std::bit_cast<uint32_t>(importedCmyk(a, b, list, type, ratio));
}

CORPUS_EXPORT(corpus_gray) uint32_t corpus_gray(Address gray, Address ref) {
    return std::bit_cast<uint32_t>(importedGray(gray, ref));
}
