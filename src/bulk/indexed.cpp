// SPDX-License-Identifier: MIT
#include "indexed.hpp"

#include "../search.hpp"
#include "bounds.hpp"

namespace varnelo::bulk {
namespace {

// The k best so far, best first: the smaller value (or the larger score),
// equal values by the lower index, a NaN after every number.
class Leaders {
public:
    Leaders(Found* found, std::size_t k, Ranking rank) : e_(found), k_(k), rank_(rank) {}

    bool ahead(float v, std::uint32_t i, float w, std::uint32_t j) const {
        return rank_.before(v, w) || (!rank_.before(w, v) && i < j);
    }

    // Whether a colour valued no better than bound, of an index from least
    // up, could still enter.
    bool admits(float bound, std::uint32_t least) const {
        return n_ < k_ || ahead(bound, least, e_[k_ - 1].value, e_[k_ - 1].index);
    }

    bool offer(float v, std::uint32_t i) {
        if (!admits(v, i)) return false;
        std::size_t pos = n_ < k_ ? n_++ : k_ - 1;
        for (; pos > 0 && ahead(v, i, e_[pos - 1].value, e_[pos - 1].index); --pos)
            e_[pos] = e_[pos - 1];
        e_[pos] = {v, i};
        return true;
    }

private:
    Found* e_;
    std::size_t k_, n_ = 0;
    Ranking rank_;
};

// Depth-first, the child of the better bound first; a pending child is
// looked at again when its turn comes, against the k-th value by then.
// nodeBound(node) bounds a box, pointBound(group) one colour (where that is
// cheaper than its value), valueOf(group) is its value.
template <class NodeBound, class PointBound, class ValueOf>
void answer(const PaletteIndex& index, Leaders& top, const NodeBound& nodeBound,
            const PointBound& pointBound, const ValueOf& valueOf) {
    const Node* nodes = index.nodes();
    const Group* groups = index.groups();
    const std::uint32_t* indices = index.indices();
    struct Pending {
        std::uint32_t node;
        float bound;
    };
    // Each level leaves at most one child pending; 64 levels hold 2^64 leaves.
    Pending stack[64];
    unsigned depth = 0;
    stack[depth++] = {0, nodeBound(nodes[0])};
    while (depth > 0) {
        const Pending p = stack[--depth];
        const Node& node = nodes[p.node];
        if (!top.admits(p.bound, node.least)) continue;
        if (node.second == 0) {
            for (std::uint32_t g = node.begin; g < node.end; ++g) {
                const Group& group = groups[g];
                const std::uint32_t* own = indices + group.first;
                if constexpr (requires { pointBound(group); })
                    if (!top.admits(pointBound(group), own[0])) continue;
                const float v = valueOf(group);
                // The rest of the colour's indices tie with higher indices.
                for (std::uint32_t j = 0; j < group.count && top.offer(v, own[j]); ++j) {
                }
            }
            continue;
        }
        const Pending a{p.node + 1, nodeBound(nodes[p.node + 1])};
        const Pending b{node.second, nodeBound(nodes[node.second])};
        const bool aFirst =
            top.ahead(a.bound, nodes[a.node].least, b.bound, nodes[b.node].least);
        stack[depth++] = aFirst ? b : a;
        stack[depth++] = aFirst ? a : b;
    }
}

// A palette colour as the measure reads it.
ColorFeature paletteRecord(const Search& s, const Group& g) {
    ColorFeature f{};
    if (s.measure == VARNELO_MEASURE_SCORE) {
        convert(g.red, g.green, g.blue, f, s.clamp);
    } else {
        f.red = g.red;
        f.green = g.green;
        f.blue = g.blue;
    }
    return f;
}

// For measures whose value costs no more than a bound.
struct NoPointBound {};

template <class Lower>
void answerDistance(const Search& s, const PaletteIndex& index, const Sides& sides,
                    const ColorFeature& a, Leaders& top) {
    const auto node = [&](const Node& n) {
        return distanceBound<Lower>(sides, n.lo, n.hi);
    };
    const auto value = [&](const Group& g) {
        return pairValue(s, a, paletteRecord(s, g));
    };
    answer(index, top, node, NoPointBound{}, value);
}

// The line's value costs two square roots and a division, its bound one
// square root.
void answerLine(const Search& s, const PaletteIndex& index, const Sides& sides,
                const ColorFeature& a, Leaders& top) {
    const auto node = [&](const Node& n) {
        return distanceBound<LineLower>(sides, n.lo, n.hi);
    };
    const auto point = [&](const Group& g) {
        const std::uint8_t at[3] = {g.red, g.green, g.blue};
        return distanceBound<LineLower>(sides, at, at);
    };
    const auto value = [&](const Group& g) {
        return pairValue(s, a, paletteRecord(s, g));
    };
    answer(index, top, node, point, value);
}

template <class Lower>
void answerScore(const Search& s, const PaletteIndex& index, const Sides& sides,
                 const ColorFeature& a, Leaders& top) {
    const auto node = [&](const Node& n) {
        return scoreBound<Lower>(sides, n.most, n.lo, n.hi);
    };
    const auto value = [&](const Group& g) {
        return pairValue(s, a, paletteRecord(s, g));
    };
    answer(index, top, node, NoPointBound{}, value);
}

template <class In>
void searchRows(const Search& s, const PaletteIndex& index, const In& queries,
                std::size_t begin, std::size_t end, Found* found, Recent* recent) {
    Sides sides;
    sides.altCount = alternativeCount(s.list);
    for (unsigned i = 0; i < sides.altCount; ++i) {
        const Rgb c = unpack(s.list->colors[i]);
        sides.alts[i] = Side(c, convertedInks(c));
    }
    for (std::size_t q = begin; q < end; ++q) {
        const Rgb c = queries.channelsAt(q);
        const auto colour =
            static_cast<std::uint32_t>(c.red | c.green << 8 | c.blue << 16);
        Recent& slot = recent[(colour * 0x9E3779B1u) >> (32 - kRecentBits)];
        std::size_t* indices = s.indices + q * s.k;
        float* values = s.values + q * s.k;
        if (slot.colour == colour + 1) {
            for (std::size_t j = 0; j < s.k; ++j) {
                indices[j] = s.indices[slot.row * s.k + j];
                values[j] = s.values[slot.row * s.k + j];
            }
            continue;
        }
        const ColorFeature a = load(queries, q, s);
        sides.own = Side(c, inks(a));
        Leaders top(found, s.k, s.rank);
        switch (s.measure) {
            case VARNELO_MEASURE_RGB:
                answerDistance<RgbLower>(s, index, sides, a, top);
                break;
            case VARNELO_MEASURE_LINE:
                answerLine(s, index, sides, a, top);
                break;
            default:
                if (s.compareType == 0)
                    answerScore<RgbLower>(s, index, sides, a, top);
                else if (s.compareType == 1)
                    answerScore<LineLower>(s, index, sides, a, top);
                else
                    answerScore<NoLower>(s, index, sides, a, top);
        }
        for (std::size_t j = 0; j < s.k; ++j) {
            indices[j] = found[j].index;
            values[j] = found[j].value;
        }
        slot = {colour + 1, q};
    }
}

}  // namespace

bool indexable(const Search& s, bool fromRecords) {
    return !(fromRecords && s.measure == VARNELO_MEASURE_SCORE);
}

void searchIndexed(const Search& s, const PaletteIndex& index, const RgbRows& queries,
                   std::size_t begin, std::size_t end, Found* found, Recent* recent) {
    searchRows(s, index, queries, begin, end, found, recent);
}

void searchIndexed(const Search& s, const PaletteIndex& index, const RecordRows& queries,
                   std::size_t begin, std::size_t end, Found* found, Recent* recent) {
    searchRows(s, index, queries, begin, end, found, recent);
}

}  // namespace varnelo::bulk
