// SPDX-License-Identifier: MIT
// A palette's distinct colours in a k-d tree over the colour cube.  Every
// measure of a palette colour B reads only B's colour bytes (and the inks
// converted from them), so palette colours with the same bytes have the same
// value against any query: each distinct colour is measured once and its
// indices, kept in ascending order, are offered after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../kernels.hpp"

namespace varnelo::bulk {

// The palette indices of one colour: indices[first, first + count).
struct Group {
    std::uint8_t red, green, blue;
    std::uint32_t first, count;
};

// A colour of a grid cell with its channels scaled as the RGB distance
// takes them: a cell's colours are read in a row, without a trip to their
// groups or a table, until one is in reach.
struct CellColour {
    float red, green, blue;
    std::uint32_t group;
};

struct Node {
    std::uint8_t lo[3], hi[3];  // the box of the colours below, red, green, blue
    std::uint32_t begin, end;   // the groups below
    std::uint32_t least;        // the lowest palette index below
    std::uint32_t second;       // the second child (the first follows); 0: a leaf
    Inks most;  // the largest inks below, floored as the ink ratio takes them
};

// One stable counting pass: from's count keys into to, by their bits
// [shift, shift + bits), with 2^bits counts.
void sortPass(const std::uint64_t* from, std::uint64_t* to, std::size_t count,
              unsigned shift, unsigned bits, std::size_t* counts);

// Sorts keys by their bits [shift, shift + 24), stably, in two passes of 12
// bits; false where memory is short.
bool sortBy24(std::uint64_t* keys, std::size_t count, unsigned shift);

class PaletteIndex {
public:
    // Palettes of up to this many colours are indexed.
    static constexpr std::size_t kMostColours = 0xFFFFFFFEu;

    PaletteIndex() = default;
    PaletteIndex(const PaletteIndex&) = delete;
    PaletteIndex& operator=(const PaletteIndex&) = delete;
    ~PaletteIndex();

    // Indexes count colours, colours[i] = red | green << 8 | blue << 16; false
    // when memory is short (the index is then empty).
    bool build(const std::uint32_t* colours, std::size_t count);

    std::size_t size() const { return count_; }
    const Node* nodes() const { return nodes_; }
    const Group* groups() const { return groups_; }
    const std::uint32_t* indices() const { return indices_; }
    // The group of each palette index.
    const std::uint32_t* groupOf() const { return groupOf_; }

    // A grid of 2^(3 * gridBits()) cells over the cube: cell (r, g, b), of
    // the top gridBits() bits of each channel, holds the colours
    // cellColours()[cellStart()[c], cellStart()[c + 1]), c = (r << bits | g)
    // << bits | b.
    unsigned gridBits() const { return gridBits_; }
    const std::uint32_t* cellStart() const { return cellStart_; }
    const CellColour* cellColours() const { return cellColours_; }

private:
    std::uint32_t grow(std::uint32_t begin, std::uint32_t end);
    void orderAlong(std::uint32_t begin, std::uint32_t end, unsigned axis);
    bool grid(std::uint32_t groups);

    std::size_t count_ = 0;
    Group* groups_ = nullptr;
    std::uint32_t* indices_ = nullptr;
    std::uint32_t* groupOf_ = nullptr;
    Node* nodes_ = nullptr;
    std::uint32_t nodeCount_ = 0;
    unsigned gridBits_ = 0;
    std::uint32_t* cellStart_ = nullptr;
    CellColour* cellColours_ = nullptr;
    Group* spare_ = nullptr;  // while the tree grows
};

}  // namespace varnelo::bulk
