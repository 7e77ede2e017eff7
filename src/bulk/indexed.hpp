// SPDX-License-Identifier: MIT
// Nearest-colour search through a palette index: the tree's boxes are
// visited best bound first and passed over when their bound cannot beat the
// k-th value found, so only colours that could enter the result are
// measured, and those with the very values the brute-force search computes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nearest.hpp"
#include "palette.hpp"

namespace varnelo::bulk {

// One value found: the palette colours arrive in any order, so a tie is
// broken by the index here.
struct Found {
    float value;
    std::uint32_t index;
};

// Whether the index answers queries of this kind with these values: every
// search whose values depend only on the colour bytes, query and palette.
bool indexable(const Search& s, bool fromRecords);

// The queries in the order of their colours along a curve through the
// colour cube, keys (position << 40 | row) sorted; NULL where memory is
// short or rows are too many for the keys.  Along the curve a query of the
// colour just answered copies its results, and any other starts from its
// neighbour's k colours, which mostly leaves little of the index to visit.
// Ordered by `parts` workers.
std::uint64_t* curveOrder(const RgbRows& queries, std::size_t count, unsigned parts);
std::uint64_t* curveOrder(const RecordRows& queries, std::size_t count, unsigned parts);

// The queries at [begin, end) of the order, with k entries of found of the
// worker's own.  For no order, the rows [begin, end), ordered the same way
// on their own.
void searchIndexed(const Search& s, const PaletteIndex& index, const RgbRows& queries,
                   const std::uint64_t* order, std::size_t begin, std::size_t end,
                   Found* found);
void searchIndexed(const Search& s, const PaletteIndex& index, const RecordRows& queries,
                   const std::uint64_t* order, std::size_t begin, std::size_t end,
                   Found* found);

}  // namespace varnelo::bulk
