// SPDX-License-Identifier: MIT
#include "palette.hpp"

#include <algorithm>
#include <new>

namespace varnelo::bulk {
namespace {

// Groups in a leaf, at most: few enough that a leaf the search cannot rule
// out costs little, enough that the tree stays shallow.
constexpr std::uint32_t kLeaf = 12;

// Must halve exactly as grow() does, since build() sizes nodes_ from this count: 25 groups split
// into 12 and 13, and 13 again into 6 and 7, which makes 5 nodes.
std::uint32_t nodesFor(std::uint32_t groups) {
    if (groups <= kLeaf) return 1;
    return 1 + nodesFor(groups / 2) + nodesFor(groups - groups / 2);
}

unsigned channel(const Group& g, unsigned axis) {
    return axis == 0 ? g.red : axis == 1 ? g.green : g.blue;
}

}  // namespace

// One stable counting pass on `bits` bits of the key from `shift` up. Counts needs 1 << bits
// entries, and from and to must not overlap.
void sortPass(const std::uint64_t* from, std::uint64_t* to, std::size_t count,
              unsigned shift, unsigned bits, std::size_t* counts) {
    const std::size_t buckets = std::size_t{1} << bits, mask = buckets - 1;
    for (std::size_t b = 0; b < buckets; ++b) counts[b] = 0;
    for (std::size_t i = 0; i < count; ++i) ++counts[(from[i] >> shift) & mask];
    std::size_t sum = 0;
    // Turns each bucket's count into the position of its first key, which the last loop then
    // advances as it places keys.
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t n = counts[b];
        counts[b] = sum;
        sum += n;
    }
    for (std::size_t i = 0; i < count; ++i)
        to[counts[(from[i] >> shift) & mask]++] = from[i];
}

// Sorts on the 24 bits from shift up, low 12 first; the second pass keeps that order among equal
// high bits and brings the result back into keys. Both buffers are obtained before either pass, so
// on false the keys are unchanged.
bool sortBy24(std::uint64_t* keys, std::size_t count, unsigned shift) {
    std::uint64_t* other = new (std::nothrow) std::uint64_t[count];
    std::size_t* counts = new (std::nothrow) std::size_t[4096];
    if (other != nullptr && counts != nullptr) {
        sortPass(keys, other, count, shift, 12, counts);
        sortPass(other, keys, count, shift + 12, 12, counts);
    }
    const bool sorted = other != nullptr && counts != nullptr;
    delete[] other;
    delete[] counts;
    return sorted;
}

PaletteIndex::~PaletteIndex() {
    delete[] groups_;
    delete[] indices_;
    delete[] groupOf_;
    delete[] nodes_;
    delete[] cellStart_;
    delete[] cellColours_;
    delete[] spare_;
}

// Rows are sorted by colour, equal colours become one group, and the tree and then the grid are
// built over the groups. After false the index is incomplete, and the arrays already allocated are
// left to the destructor.
bool PaletteIndex::build(const std::uint32_t* colours, std::size_t count) {
    if (count > kMostColours) return false;
    std::uint64_t* keys = new (std::nothrow) std::uint64_t[count];
    if (keys == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i)
        keys[i] = static_cast<std::uint64_t>(colours[i] & 0xFFFFFFu) << 32 | i;
    indices_ = new (std::nothrow) std::uint32_t[count];
    groupOf_ = new (std::nothrow) std::uint32_t[count];
    // The sort is stable and rows went in ascending, so the rows of one colour stay ascending in
    // indices_.
    if (indices_ == nullptr || groupOf_ == nullptr || !sortBy24(keys, count, 32)) {
        delete[] keys;
        return false;
    }
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < count; ++i)
        distinct += i == 0 || keys[i] >> 32 != keys[i - 1] >> 32 ? 1u : 0u;
    groups_ = new (std::nothrow) Group[distinct];
    const std::uint32_t nodeCount =
        distinct == 0 ? 0 : nodesFor(static_cast<std::uint32_t>(distinct));
    nodes_ = new (std::nothrow) Node[nodeCount];
    if (groups_ == nullptr || nodes_ == nullptr) {
        delete[] keys;
        return false;
    }
    std::uint32_t g = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto colour = static_cast<std::uint32_t>(keys[i] >> 32);
        // The cast drops the colour and keeps the row in the low 32 bits.
        indices_[i] = static_cast<std::uint32_t>(keys[i]);
        if (i == 0 || colour != keys[i - 1] >> 32)
            groups_[g++] = {static_cast<std::uint8_t>(colour),
                            static_cast<std::uint8_t>(colour >> 8),
                            static_cast<std::uint8_t>(colour >> 16),
                            static_cast<std::uint32_t>(i), 0};
        // A new group starts with a count of 0, so its first row is counted here too.
        ++groups_[g - 1].count;
    }
    delete[] keys;
    count_ = count;
    spare_ = new (std::nothrow) Group[g];
    if (spare_ == nullptr) return false;
    // With no groups nodes_ has no entries, so not even a root may be written.
    if (g != 0) grow(0, g);
    delete[] spare_;
    spare_ = nullptr;
    // The tree has moved the groups.
    for (std::uint32_t i = 0; i < g; ++i)
        for (std::uint32_t j = 0; j < groups_[i].count; ++j)
            groupOf_[indices_[groups_[i].first + j]] = i;
    // Comes after grow(), because the cells record the groups' final positions.
    return grid(g);
}

// About two groups a cell.
bool PaletteIndex::grid(std::uint32_t groups) {
    // Another bit per channel is taken once it leaves at least two groups a cell on average: 128
    // groups give 2 bits and 64 cells, 127 stay at 1 bit and 8 cells.
    unsigned bits = 1;
    while (bits < 7 && std::uint64_t{2} << (3 * (bits + 1)) <= groups) ++bits;
    const std::size_t cells = std::size_t{1} << (3 * bits);
    cellStart_ = new (std::nothrow) std::uint32_t[cells + 1]();
    cellColours_ = new (std::nothrow) CellColour[groups];
    if (cellStart_ == nullptr || cellColours_ == nullptr) return false;
    gridBits_ = bits;
    // The top bits of each channel, red highest: with 3 bits, (200, 100, 50) gives 6, 3 and 1, so
    // cell 409.
    const auto cellOf = [bits](const Group& g) {
        const unsigned shift = 8 - bits;
        return ((g.red >> shift) << bits | g.green >> shift) << bits | g.blue >> shift;
    };
    // Counted one slot up, so that after the running sum cell c spans cellStart_[c] to
    // cellStart_[c + 1].
    for (std::uint32_t i = 0; i < groups; ++i) ++cellStart_[cellOf(groups_[i]) + 1];
    for (std::size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    // A separate cursor for each cell, as filling must not move the starts in cellStart_.
    std::uint32_t* next = new (std::nothrow) std::uint32_t[cells];
    if (next == nullptr) return false;
    for (std::size_t c = 0; c < cells; ++c) next[c] = cellStart_[c];
    for (std::uint32_t i = 0; i < groups; ++i) {
        const Group& g = groups_[i];
        cellColours_[next[cellOf(g)]++] = {static_cast<float>(kScaledSingle[g.red]),
                                           static_cast<float>(kScaledSingle[g.green]),
                                           static_cast<float>(kScaledSingle[g.blue]), i};
    }
    delete[] next;
    return true;
}

// Groups [begin, end) in the order of one channel, for the split at the
// median: by insertion where few, else by counting (channels are bytes).
void PaletteIndex::orderAlong(std::uint32_t begin, std::uint32_t end, unsigned axis) {
    if (end - begin < 64) {
        for (std::uint32_t i = begin + 1; i < end; ++i) {
            const Group g = groups_[i];
            std::uint32_t j = i;
            for (; j > begin && channel(groups_[j - 1], axis) > channel(g, axis); --j)
                groups_[j] = groups_[j - 1];
            groups_[j] = g;
        }
        return;
    }
    // Counting one slot up makes counts[v] the number of groups with a channel below v. Spare_ is
    // indexed like groups_, and exists only while build() grows the tree.
    std::uint32_t counts[257] = {};
    for (std::uint32_t i = begin; i < end; ++i) ++counts[channel(groups_[i], axis) + 1];
    for (unsigned b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (std::uint32_t i = begin; i < end; ++i)
        spare_[begin + counts[channel(groups_[i], axis)]++] = groups_[i];
    for (std::uint32_t i = begin; i < end; ++i) groups_[i] = spare_[i];
}

// Writes the node for groups [begin, end) and, above kLeaf groups, its two halves, returning the
// node's number. Nodes are numbered parent first, so the first child is always id + 1 and only the
// second needs storing; a leaf keeps 0 there, the root's number and no child's.
std::uint32_t PaletteIndex::grow(std::uint32_t begin, std::uint32_t end) {
    const std::uint32_t id = nodeCount_++;
    Node& node = nodes_[id];
    node = {{255, 255, 255}, {0, 0, 0}, begin, end, 0xFFFFFFFFu, 0, {0, 0, 0, 0}};
    for (std::uint32_t i = begin; i < end; ++i) {
        const Group& g = groups_[i];
        for (unsigned axis = 0; axis < 3; ++axis) {
            const auto x = static_cast<std::uint8_t>(channel(g, axis));
            node.lo[axis] = std::min(node.lo[axis], x);
            node.hi[axis] = std::max(node.hi[axis], x);
        }
        // The first row of a group is its lowest, so one look per group finds the lowest palette
        // index under the node.
        node.least = std::min(node.least, indices_[g.first]);
        const Inks u = atLeast(convertedInks({g.red, g.green, g.blue}), kRatioFloor);
        node.most = {std::max(node.most.c, u.c), std::max(node.most.m, u.m),
                     std::max(node.most.y, u.y), std::max(node.most.k, u.k)};
    }
    if (end - begin <= kLeaf) return id;
    unsigned axis = 0;
    // The widest channel is split; on a tie the earlier one stays, so spans of 40, 40 and 10 split
    // on red.
    for (unsigned a = 1; a < 3; ++a)
        if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis]) axis = a;
    orderAlong(begin, end, axis);
    // Splits by position, not value, so groups with the same channel value may land on both sides,
    // and neither side is ever empty.
    const std::uint32_t mid = begin + (end - begin) / 2;
    grow(begin, mid);
    const std::uint32_t second = grow(mid, end);
    nodes_[id].second = second;
    return id;
}

}  // namespace varnelo::bulk
