// SPDX-License-Identifier: MIT
#include "indexed.hpp"

#include <array>
#include <new>

#include "../search.hpp"
#include "bounds.hpp"
#include "threads.hpp"

namespace varnelo::bulk {
namespace {

// Seeding costs k values per query: worth it for few.
constexpr std::size_t kMostSeeds = 32;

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

    bool full() const { return n_ == k_; }
    const Found& last() const { return e_[k_ - 1]; }

    // Whether (v, i) is among the k best now.  Where k is small enough for
    // seeds, i may have been offered before, with the same value.
    bool offer(float v, std::uint32_t i) {
        if (!admits(v, i)) return false;
        if (k_ <= kMostSeeds)
            for (std::size_t j = 0; j < n_; ++j)
                if (e_[j].index == i) return true;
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

// Offers the indices of a colour valued v.
template <class Policy>
void offerColour(const Group& group, float v, const std::uint32_t* indices, Leaders& top,
                 Policy& policy) {
    const std::uint32_t* own = indices + group.first;
    // The rest of the colour's indices tie with higher indices.
    std::uint32_t j = 0;
    while (j < group.count && top.offer(v, own[j])) ++j;
    if (j != 0) policy.refresh(top);
}

// Offers a colour's indices, unless its bound rules it out.
template <class Policy>
void visit(const Group& group, const std::uint32_t* indices, Leaders& top,
           Policy& policy) {
    if constexpr (requires { policy.point(group); })
        if (!policy.admits(top, policy.point(group), indices[group.first])) return;
    offerColour(group, policy.value(group), indices, top, policy);
}

// Palette indices to measure first: the results of a query nearby.
struct Seeds {
    const std::size_t* indices;
    std::size_t count;
};

template <class Policy>
void seed(const PaletteIndex& index, Leaders& top, Policy& policy, const Seeds& seeds) {
    for (std::size_t j = 0; j < seeds.count; ++j) {
        const auto i = static_cast<std::uint32_t>(seeds.indices[j]);
        top.offer(policy.value(index.groups()[index.groupOf()[i]]), i);
    }
    policy.refresh(top);
}

// Depth-first, the child of the better bound first; a pending child is
// looked at again when its turn comes, against the k-th value by then.  The
// seeds, measured first, make that value a good one from the start.  The
// policy bounds a box (rough, a number it decides on) and maybe a single
// colour (point, where that costs less than its value), decides whether a
// bound admits colours of an index from least up, and gives the value.
template <class Policy>
void answer(const PaletteIndex& index, Leaders& top, Policy& policy, const Seeds& seeds) {
    const Node* nodes = index.nodes();
    const Group* groups = index.groups();
    const std::uint32_t* indices = index.indices();
    seed(index, top, policy, seeds);
    struct Pending {
        std::uint32_t node;
        double rough;
    };
    // Each level leaves at most one child pending; 64 levels hold 2^64 leaves.
    Pending stack[64];
    unsigned depth = 0;
    stack[depth++] = {0, policy.rough(nodes[0])};
    while (depth > 0) {
        const Pending p = stack[--depth];
        const Node& node = nodes[p.node];
        if (!policy.admits(top, p.rough, node.least)) continue;
        if (node.second == 0) {
            for (std::uint32_t g = node.begin; g < node.end; ++g)
                visit(groups[g], indices, top, policy);
            continue;
        }
        const Pending a{p.node + 1, policy.rough(nodes[p.node + 1])};
        const Pending b{node.second, policy.rough(nodes[node.second])};
        const bool aFirst =
            policy.first(top, a.rough, nodes[a.node].least, b.rough, nodes[b.node].least);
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

// The value of every colour, as the brute-force search computes it.
struct Values {
    const Search& s;
    const ColorFeature& a;
    float value(const Group& g) const { return pairValue(s, a, paletteRecord(s, g)); }
};

// A distance without a list, decided on the square of its bound, without a
// square root, where that lies clearly apart from the k-th value v: below
// (v (1 - 2^-20))^2 the bound rounds below v, above (v (1 + 2^-20))^2 above
// it (rounding to single precision moves a value by 2^-24 of itself at
// most; the square roots and these products by far less than the slack
// left).  At the cap, v = 1, a larger bound still ties.  Only in between
// is the bound rounded and compared.
template <class Lower>
struct SquaredDistance : Values {
    const Sides& sides;
    double below = 0.0, above = kNoBound;
    bool atCap = false;

    double rough(const Node& n) const { return Lower::squared(sides.own, n.lo, n.hi); }
    double point(const Group& g) const {
        const std::uint8_t at[3] = {g.red, g.green, g.blue};
        return Lower::squared(sides.own, at);
    }
    float finish(double r) const { return toSingle(capped(Lower::root(r))); }
    float value(const Group& g) const {
        if constexpr (Lower::kPointIsKey)
            return finish(point(g));
        else
            return Values::value(g);
    }
    void refresh(const Leaders& top) {
        if (!top.full()) return;
        const double v = top.last().value;
        below = v * (1.0 - 0x1p-20) * (v * (1.0 - 0x1p-20)) * (1.0 - 0x1p-40);
        above = v * (1.0 + 0x1p-20) * (v * (1.0 + 0x1p-20)) * (1.0 + 0x1p-40);
        atCap = v >= 1.0;
    }
    bool admits(const Leaders& top, double r, std::uint32_t least) const {
        if (!top.full() || r < below) return true;
        if (r > above) return atCap && least < top.last().index;
        return top.admits(finish(r), least);
    }
    static bool first(const Leaders&, double ra, std::uint32_t la, double rb,
                      std::uint32_t lb) {
        return ra < rb || (ra == rb && la < lb);
    }
};

// Any other bound, rounded as the value is and compared with the k-th.
template <class Bound>
struct Rounded : Values {
    Bound bound;
    double rough(const Node& n) const { return bound(n); }
    static void refresh(const Leaders&) {}
    static bool admits(const Leaders& top, double r, std::uint32_t least) {
        return top.admits(static_cast<float>(r), least);
    }
    static bool first(const Leaders& top, double ra, std::uint32_t la, double rb,
                      std::uint32_t lb) {
        return top.ahead(static_cast<float>(ra), la, static_cast<float>(rb), lb);
    }
};

template <class Bound>
Rounded<Bound> rounded(const Search& s, const ColorFeature& a, Bound bound) {
    return {{s, a}, bound};
}

// With a bound of one colour too.
template <class Bound, class Point>
struct RoundedWithPoint : Rounded<Bound> {
    Point onePoint;
    double point(const Group& g) const { return onePoint(g); }
};

// Cells the grid search looks at, at most; beyond, the tree does better.
constexpr std::size_t kMostCells = 512;

// Along one axis, the grid's cells [lo, hi] nearest to the query's channel
// x first, each with its share of a cell's bound: the square of the
// channel's least difference, the very product the box bound sums.  The
// squares only grow away from x's own cell on either side: the two sides
// merged.
struct AxisCells {
    unsigned count = 0;
    unsigned cell[128];
    double square[128];

    AxisCells(unsigned x, unsigned lo, unsigned hi, unsigned shift) {
        const unsigned side = (1u << shift) - 1, own = x >> shift;
        const auto squareOf = [&](unsigned c) {
            const unsigned from = c << shift, to = from + side;
            const unsigned near = x < from ? from : x > to ? to : x;
            const double d = kScaledSingle[near] - kScaledSingle[x];
            return d * d;
        };
        unsigned down = own, up = own + 1;  // the next cells: down - 1 and up
        double below = down > lo ? squareOf(down - 1) : kNoBound,
               above = up <= hi ? squareOf(up) : kNoBound;
        add(own, squareOf(own));
        while (down > lo || up <= hi) {
            if (below <= above) {
                add(--down, below);
                below = down > lo ? squareOf(down - 1) : kNoBound;
            } else {
                add(up++, above);
                above = up <= hi ? squareOf(up) : kNoBound;
            }
        }
    }

private:
    void add(unsigned c, double s) {
        cell[count] = c;
        square[count++] = s;
    }
};

// The RGB distance once the seeds give a k-th value below the cap: only the
// grid's cells within its reach can hold a colour that ranks before it.
// Each scaled channel lies within 2^-22 of the channel / 255, so a colour
// more than sqrt(above) * 255 + 1 channel steps away along any channel has
// a key above `above`.  The cells are taken nearest first along each axis,
// so that once a cell's bound rules it out so does the bound of every cell
// after it on that line (sums of squares round monotonically).  A cell
// colour's key is the key of its value.  false: the tree is to search.
bool answerFromGrid(const PaletteIndex& index, Leaders& top,
                    SquaredDistance<RgbLower>& policy) {
    const Side& a = policy.sides.own;
    const unsigned bits = index.gridBits(), shift = 8 - bits;
    const Group* groups = index.groups();
    const std::uint32_t* start = index.cellStart();
    const CellColour* colours = index.cellColours();
    const double at[3] = {kScaledSingle[a.rgb[0]], kScaledSingle[a.rgb[1]],
                          kScaledSingle[a.rgb[2]]};
    const auto scan = [&](std::uint32_t cell) {
        for (std::uint32_t j = start[cell]; j < start[cell + 1]; ++j) {
            const CellColour& c = colours[j];
            const double key = rgbKey(c.red - at[0], c.green - at[1], c.blue - at[2]);
            // Past `above` below the cap: out, whatever its index.
            if (key > policy.above && !policy.atCap && top.full()) continue;
            const Group& g = groups[c.group];
            if (policy.admits(top, key, index.indices()[g.first]))
                offerColour(g, policy.finish(key), index.indices(), top, policy);
        }
    };
    const auto cellOf = [bits](unsigned r, unsigned g, unsigned b) {
        return (r << bits | g) << bits | b;
    };
    // The query's own cell first: its colours mostly tighten the reach.
    const std::uint32_t own =
        cellOf(a.rgb[0] >> shift, a.rgb[1] >> shift, a.rgb[2] >> shift);
    scan(own);
    if (!top.full() || policy.atCap) return false;
    const auto reach = static_cast<int>(std::sqrt(policy.above) * 255.0) + 2;
    unsigned lo[3], hi[3];
    std::size_t cells = 1;
    for (unsigned i = 0; i < 3; ++i) {
        const int x = static_cast<int>(a.rgb[i]);
        lo[i] = static_cast<unsigned>(x - reach < 0 ? 0 : x - reach) >> shift;
        hi[i] = static_cast<unsigned>(x + reach > 255 ? 255 : x + reach) >> shift;
        cells *= hi[i] - lo[i] + 1;
    }
    if (cells > kMostCells) return false;
    const AxisCells red(a.rgb[0], lo[0], hi[0], shift),
        green(a.rgb[1], lo[1], hi[1], shift), blue(a.rgb[2], lo[2], hi[2], shift);
    for (unsigned r = 0; r < red.count; ++r) {
        if (!policy.admits(top, red.square[r], 0)) break;
        for (unsigned g = 0; g < green.count; ++g) {
            const double rg = red.square[r] + green.square[g];
            if (!policy.admits(top, rg, 0)) break;
            for (unsigned b = 0; b < blue.count; ++b) {
                const double bound = rg + blue.square[b];
                if (!policy.admits(top, bound, 0)) break;
                const std::uint32_t c = cellOf(red.cell[r], green.cell[g], blue.cell[b]);
                if (c != own) scan(c);
            }
        }
    }
    return true;
}

template <class Lower>
void answerDistance(const Search& s, const PaletteIndex& index, const Sides& sides,
                    const ColorFeature& a, Leaders& top, const Seeds& seeds) {
    if (sides.altCount == 0) {
        SquaredDistance<Lower> policy{{s, a}, sides};
        if constexpr (requires { answerFromGrid(index, top, policy); }) {
            if (seeds.count != 0) {
                seed(index, top, policy, seeds);
                if (!answerFromGrid(index, top, policy))
                    answer(index, top, policy, Seeds{});
                return;
            }
        }
        answer(index, top, policy, seeds);
        return;
    }
    auto policy = rounded(
        s, a, [&](const Node& n) { return distanceBound<Lower>(sides, n.lo, n.hi); });
    answer(index, top, policy, seeds);
}

template <class Lower>
void answerScore(const Search& s, const PaletteIndex& index, const Sides& sides,
                 const ColorFeature& a, Leaders& top, const Seeds& seeds) {
    auto node = [&](const Node& n) {
        return scoreBound<Lower>(sides, n.most, n.lo, n.hi);
    };
    auto point = [&](const Group& g) {
        const std::uint8_t at[3] = {g.red, g.green, g.blue};
        const Inks most = atLeast(convertedInks({g.red, g.green, g.blue}), kRatioFloor);
        return scoreBound<Lower>(sides, most, at);
    };
    RoundedWithPoint<decltype(node), decltype(point)> policy{rounded(s, a, node), point};
    answer(index, top, policy, seeds);
}

// Each channel's bits spread three apart, for the order along the curve.
inline constexpr std::array<std::uint32_t, 256> kSpread = [] {
    std::array<std::uint32_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned b = 0; b < 8; ++b) t[x] |= ((x >> b) & 1u) << (3 * b);
    return t;
}();

// Rows a key holds.
constexpr std::uint64_t kRowBits = 40;

// Rows [begin, end) along the curve, or NULL.
template <class In>
std::uint64_t* orderOf(const In& queries, std::size_t begin, std::size_t end) {
    if (static_cast<std::uint64_t>(end) >> kRowBits != 0) return nullptr;
    std::uint64_t* order = new (std::nothrow) std::uint64_t[end - begin];
    if (order == nullptr) return nullptr;
    for (std::size_t q = begin; q < end; ++q) {
        const Channels c = queries.channelsAt(q);
        const std::uint64_t curve =
            kSpread[c.red] << 2 | kSpread[c.green] << 1 | kSpread[c.blue];
        order[q - begin] = curve << kRowBits | q;
    }
    if (sortBy24(order, end - begin, kRowBits)) return order;
    delete[] order;
    return nullptr;
}

template <class In>
void searchRows(const Search& s, const PaletteIndex& index, const In& queries,
                const std::uint64_t* order, std::size_t begin, std::size_t end,
                Found* found) {
    // Without an order of all, the worker orders its own rows.
    std::uint64_t* own = order == nullptr ? orderOf(queries, begin, end) : nullptr;
    if (own != nullptr) {
        searchRows(s, index, queries, own - begin, begin, end, found);
        delete[] own;
        return;
    }
    Sides sides;
    sides.altCount = alternativeCount(s.list);
    for (unsigned i = 0; i < sides.altCount; ++i) {
        const Channels c = unpack(s.list->colors[i]);
        sides.alts[i] = Side(c, convertedInks(c));
    }
    std::size_t previous = 0;
    std::uint32_t previousColour = 0xFFFFFFFFu;
    constexpr std::uint64_t kRow = (std::uint64_t{1} << kRowBits) - 1;
    for (std::size_t j = begin; j < end; ++j) {
        const std::size_t q =
            order == nullptr ? j : static_cast<std::size_t>(order[j] & kRow);
        const Channels c = queries.channelsAt(q);
        const auto colour =
            static_cast<std::uint32_t>(c.red | c.green << 8 | c.blue << 16);
        std::size_t* indices = s.indices + q * s.k;
        float* values = s.values + q * s.k;
        if (colour == previousColour) {
            for (std::size_t e = 0; e < s.k; ++e) {
                indices[e] = s.indices[previous * s.k + e];
                values[e] = s.values[previous * s.k + e];
            }
            continue;
        }
        const Seeds seeds{s.indices + previous * s.k,
                          j == begin || s.k > kMostSeeds ? 0 : s.k};
        const ColorFeature a = load(queries, q, s);
        sides.own = Side(c, inks(a));
        Leaders top(found, s.k, s.rank);
        switch (s.measure) {
            case VARNELO_MEASURE_RGB:
                answerDistance<RgbLower>(s, index, sides, a, top, seeds);
                break;
            case VARNELO_MEASURE_LINE:
                answerDistance<LineLower>(s, index, sides, a, top, seeds);
                break;
            default:
                if (s.compareType == 0)
                    answerScore<RgbLower>(s, index, sides, a, top, seeds);
                else if (s.compareType == 1)
                    answerScore<LineLower>(s, index, sides, a, top, seeds);
                else
                    answerScore<NoLower>(s, index, sides, a, top, seeds);
        }
        for (std::size_t e = 0; e < s.k; ++e) {
            indices[e] = found[e].index;
            values[e] = found[e].value;
        }
        previous = q;
        previousColour = colour;
    }
}

}  // namespace

bool indexable(const Search& s, bool fromRecords) {
    return !(fromRecords && s.measure == VARNELO_MEASURE_SCORE);
}

// orderOf(queries, 0, count) on `parts` workers: each keys and counts a
// share of the rows by the curve's top 12 bits, puts them in place (rows
// ascending within a bucket, as one stable pass would), then the buckets
// are ordered by the next 12 bits in two passes of 6.
template <class In>
std::uint64_t* orderAll(const In& queries, std::size_t count, unsigned parts) {
    if (parts <= 1) return orderOf(queries, 0, count);
    if (static_cast<std::uint64_t>(count) >> kRowBits != 0) return nullptr;
    constexpr std::size_t kBuckets = 4096;
    constexpr unsigned kTop = kRowBits + 12;
    std::uint64_t* keys = new (std::nothrow) std::uint64_t[count];
    std::uint64_t* sorted = new (std::nothrow) std::uint64_t[count];
    std::size_t* at = new (std::nothrow) std::size_t[parts * kBuckets + 1];
    if (keys == nullptr || sorted == nullptr || at == nullptr) {
        delete[] keys;
        delete[] sorted;
        delete[] at;
        return nullptr;
    }
    const auto share = [count, parts](std::size_t r) { return count / parts * r; };
    const auto shareEnd = [&](std::size_t r) {
        return r + 1 == parts ? count : share(r + 1);
    };
    runParts(parts, parts, [&](std::size_t begin, std::size_t end, unsigned) {
        for (std::size_t r = begin; r < end; ++r) {
            std::size_t* counts = at + r * kBuckets;
            for (std::size_t b = 0; b < kBuckets; ++b) counts[b] = 0;
            for (std::size_t q = share(r); q < shareEnd(r); ++q) {
                const Channels c = queries.channelsAt(q);
                const std::uint64_t curve =
                    kSpread[c.red] << 2 | kSpread[c.green] << 1 | kSpread[c.blue];
                keys[q] = curve << kRowBits | q;
                ++counts[keys[q] >> kTop];
            }
        }
    });
    // Where each share's rows of each bucket go: buckets in order, shares in
    // order within one.
    std::size_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b)
        for (std::size_t r = 0; r < parts; ++r) {
            const std::size_t n = at[r * kBuckets + b];
            at[r * kBuckets + b] = sum;
            sum += n;
        }
    runParts(parts, parts, [&](std::size_t begin, std::size_t end, unsigned) {
        for (std::size_t r = begin; r < end; ++r) {
            std::size_t* next = at + r * kBuckets;
            for (std::size_t q = share(r); q < shareEnd(r); ++q)
                sorted[next[keys[q] >> kTop]++] = keys[q];
        }
    });
    // The last share's offsets of each bucket have reached the bucket's end.
    runParts(kBuckets, parts, [&](std::size_t begin, std::size_t end, unsigned) {
        for (std::size_t b = begin; b < end; ++b) {
            const std::size_t first = b == 0 ? 0 : at[(parts - 1) * kBuckets + b - 1];
            const std::size_t last = at[(parts - 1) * kBuckets + b];
            std::size_t counts[64];
            sortPass(sorted + first, keys + first, last - first, kRowBits, 6, counts);
            sortPass(keys + first, sorted + first, last - first, kRowBits + 6, 6, counts);
        }
    });
    delete[] keys;
    delete[] at;
    return sorted;
}

std::uint64_t* curveOrder(const RgbRows& queries, std::size_t count, unsigned parts) {
    return orderAll(queries, count, parts);
}
std::uint64_t* curveOrder(const RecordRows& queries, std::size_t count, unsigned parts) {
    return orderAll(queries, count, parts);
}

void searchIndexed(const Search& s, const PaletteIndex& index, const RgbRows& queries,
                   const std::uint64_t* order, std::size_t begin, std::size_t end,
                   Found* found) {
    searchRows(s, index, queries, order, begin, end, found);
}

void searchIndexed(const Search& s, const PaletteIndex& index, const RecordRows& queries,
                   const std::uint64_t* order, std::size_t begin, std::size_t end,
                   Found* found) {
    searchRows(s, index, queries, order, begin, end, found);
}

}  // namespace varnelo::bulk
