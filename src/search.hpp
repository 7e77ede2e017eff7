// SPDX-License-Identifier: MIT
// The alternate-colour search shared by every comparison that takes a list.
//
// Each alternative colour stands in for A: converted (with the floor) into a
// working record and measured against B with no list, the running best kept
// in single precision; then A itself is measured.  The forms below give that
// result to the bit without building working records:
//  - Rounding to single precision is monotonic, so keeping the best rounded
//    after each improvement ends at the rounded best of all the alternatives:
//    neither the order of the alternatives nor their ties can change it.
//  - A distance is a batch (kernels.hpp): what depends on B, once per call;
//    a key per alternative, in loops the compiler vectorises; and a
//    monotonic finish, applied once, to the smallest key.  A score is found
//    the same way, its value itself maximised.
//  - A is measured last, so a score's side effect is A's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "constants.hpp"
#include "kernels.hpp"
#include "measures.hpp"

namespace varnelo {

// Minimum form: a NaN distance counts as none and leaves the running best.
inline double pickMin(float best, double d) {
    return (best < d || std::isnan(d)) ? best : d;
}

// Maximum form: a NaN score of A itself is passed on.
inline double pickMax(float best, double s) {
    return (best <= s || std::isnan(s)) ? s : best;
}

inline unsigned alternativeCount(const AltColorList* list) {
    return list == nullptr ? 0 : std::min<unsigned>(list->count, kMaxAlternatives);
}

// One value per alternative colour, with room for the reductions' padding.
using Values = double[32];

// value() of count colours, a multiple of four: the loop vectorises and no
// scalar remainder runs.
template <class Value>
VARNELO_INLINE void blockValues(Value value, const PackedColor* colours, unsigned count,
                                double* out) {
    for (unsigned i = 0; i < count; ++i) out[i] = value(unpack(colours[i]));
}

// value() of colours[0, n), n >= block, into out, in blocks read in place.
// Where n is not a multiple of the block the last block overlaps the one
// before: a few values are computed twice, and nothing past n is read.  A
// value of single-precision work vectorises eight to a block with AVX2: a
// block of eight keeps a remainder out of narrower, slower code.
template <unsigned block = 4, class Value>
VARNELO_INLINE void values(Value value, const PackedColor* colours, unsigned n,
                           Values& out) {
    const unsigned whole = n & ~(block - 1);
    blockValues(value, colours, whole, out);
    if (whole != n) blockValues(value, colours + (n - block), block, out + (n - block));
}

// The smallest of values[0, n), NaNs left out; +inf when there is none.  Four
// running minima keep the dependency chains short.
VARNELO_INLINE double smallest(Values& values, unsigned n) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    for (unsigned i = n; i % 4 != 0; ++i) values[i] = kNone;
    double lo[4] = {kNone, kNone, kNone, kNone};
    for (unsigned i = 0; i < n; i += 4)
        for (unsigned j = 0; j < 4; ++j)
            lo[j] = values[i + j] < lo[j] ? values[i + j] : lo[j];
    const double x = lo[1] < lo[0] ? lo[1] : lo[0];
    const double y = lo[3] < lo[2] ? lo[3] : lo[2];
    return y < x ? y : x;
}

// The largest of values[0, n), NaNs left out, and never below 0.
VARNELO_INLINE double largest(Values& values, unsigned n) {
    for (unsigned i = n; i % 4 != 0; ++i) values[i] = 0.0;
    double hi[4] = {0.0, 0.0, 0.0, 0.0};
    for (unsigned i = 0; i < n; i += 4)
        for (unsigned j = 0; j < 4; ++j)
            hi[j] = values[i + j] > hi[j] ? values[i + j] : hi[j];
    const double x = hi[1] > hi[0] ? hi[1] : hi[0];
    const double y = hi[3] > hi[2] ? hi[3] : hi[2];
    return y > x ? y : x;
}

// The smallest key of n colours (+inf for none), fewer than a block one by
// one.
template <class Batch>
VARNELO_INLINE double smallestKey(const Batch& batch, const PackedColor* colours,
                                  unsigned n) {
    if (n < 4) {
        double least = std::numeric_limits<double>::infinity();
        for (unsigned i = 0; i < n; ++i) {
            double key;
            if constexpr (requires { batch.singleKey(Channels{}); })
                key = batch.singleKey(unpack(colours[i]));
            else
                key = batch.key(unpack(colours[i]));
            least = key < least ? key : least;
        }
        return least;
    }
    Values keys;
    values([batch](Channels c) { return batch.key(c); }, colours, n, keys);
    return smallest(keys, n);
}

// A's distance from B with no list: capped at 1.0, a NaN included.
template <class Batch>
VARNELO_INLINE double ownDistance(const Batch& batch, const ColorFeature& a) {
    return capped(batch.distanceOf(channelsOf(a)));
}

// minSearch with a list of n > 0 colours.  A batch whose keys are dear may
// also give estimate(), in the order of the keys to within margin(): an
// alternative whose estimate lies further than that above the smallest
// estimate cannot have the smallest key, and its key is never computed.
template <class Batch>
VARNELO_INLINE double minSearchOfList(const ColorFeature& a, const ColorFeature& b,
                                      const PackedColor* colours, unsigned n) {
    const Batch batch(b);
    PackedColor chosen[kMaxAlternatives];
    if constexpr (requires { batch.estimate(Channels{}); }) {
        if (n >= 4) {
            Values estimates;
            values([batch](Channels c) { return batch.estimate(c); }, colours, n,
                   estimates);
            const double limit = smallest(estimates, n) + batch.margin();
            unsigned m = 0;
            for (unsigned i = 0; i < n; ++i) m += estimates[i] <= limit ? 1 : 0;
            if (m == 1) {
                // Mostly just one comes within the margin: no copies.
                unsigned i = 0;
                while (!(estimates[i] <= limit)) ++i;
                colours += i;
            } else {
                m = 0;
                for (unsigned i = 0; i < n; ++i) {
                    chosen[m] = colours[i];
                    m += estimates[i] <= limit ? 1 : 0;
                }
                colours = chosen;
            }
            n = m;
        }
    }
    // Each nested call caps its distance at 1.0, a NaN included.
    const double least = smallestKey(batch, colours, n);
    const float best = static_cast<float>(capped(batch.distance(least)));
    return pickMin(best, batch.distanceOf(channelsOf(a)));
}

template <class Batch>
VARNELO_NOINLINE double minSearchNarrow(const ColorFeature& a, const ColorFeature& b,
                                        const PackedColor* colours, unsigned n) {
    return minSearchOfList<Batch>(a, b, colours, n);
}

#if VARNELO_WIDE
template <class Batch>
VARNELO_NOINLINE VARNELO_WIDE_TARGET double minSearchWide(const ColorFeature& a,
                                                          const ColorFeature& b,
                                                          const PackedColor* colours,
                                                          unsigned n) {
    return minSearchOfList<Batch>(a, b, colours, n);
}
#endif

// Smallest distance over 1.0, the alternatives and A; never NaN.  Batch
// measures colours against B: key() per colour, distance() of a key,
// monotonic.  Without a list only A is measured, in line, with no frame.
template <class Batch>
VARNELO_INLINE double minSearch(const ColorFeature& a, const ColorFeature& b,
                                const AltColorList* list) {
    if (const unsigned n = alternativeCount(list)) {
#if VARNELO_WIDE
        if (n >= 4 && wideLanes()) return minSearchWide<Batch>(a, b, list->colors, n);
#endif
        return minSearchNarrow<Batch>(a, b, list->colors, n);
    }
    return ownDistance(Batch(b), a);
}

inline bool overlaps(const void* p, std::size_t size, const void* q, std::size_t qsize) {
    const auto x = reinterpret_cast<std::uintptr_t>(p);
    const auto y = reinterpret_cast<std::uintptr_t>(q);
    return x < y + qsize && y < x + size;
}

// maxSearch with a list of n > 0 colours.  Unless out lies inside A, B or
// the list, nothing read changes during the search: one Score of B scores
// every alternative without writing anything, then A, writing out.  Where it
// does, each alternative's write could change what the next one reads: the
// alternatives run one by one through ofPair, in a working record,
// exactly as the search reads.
template <class Score>
VARNELO_INLINE double maxSearchOfList(const ColorFeature& a, const ColorFeature& b,
                                      const AltColorList* list, unsigned n, float& out) {
    if (!overlaps(&out, sizeof out, &a, sizeof a) &&
        !overlaps(&out, sizeof out, &b, sizeof b) &&
        !overlaps(&out, sizeof out, list, sizeof *list)) {
        const Score score(b);
        double most = 0.0;
        if (n < 4) {
            for (unsigned i = 0; i < n; ++i) {
                const double s = score.ofOne(unpack(list->colors[i]));
                most = s > most ? s : most;
            }
        } else {
            Values scores;
            const auto value = [score](Channels c) { return score.of(c); };
            if (n >= 8)
                values<8>(value, list->colors, n, scores);
            else
                values(value, list->colors, n, scores);
            most = largest(scores, n);
        }
        return pickMax(static_cast<float>(most), score.of(a, out));
    }
    ColorFeature work{};
    work.best = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        // Read as bytes: out may have been written over it.
        PackedColor word;
        std::memcpy(&word, &list->colors[i], sizeof word);
        const Channels c = unpack(word);
        convert(c.red, c.green, c.blue, work, true);
        const double s = pickMax(0.0f, Score::ofPair(work, b, out));
        if (!(s < work.best) && !std::isnan(s)) work.best = static_cast<float>(s);
    }
    return pickMax(work.best, Score::ofPair(a, b, out));
}

template <class Score>
VARNELO_NOINLINE double maxSearchNarrow(const ColorFeature& a, const ColorFeature& b,
                                        const AltColorList* list, unsigned n,
                                        float& out) {
    return maxSearchOfList<Score>(a, b, list, n, out);
}

#if VARNELO_WIDE
template <class Score>
VARNELO_NOINLINE VARNELO_WIDE_TARGET double maxSearchWide(const ColorFeature& a,
                                                          const ColorFeature& b,
                                                          const AltColorList* list,
                                                          unsigned n, float& out) {
    return maxSearchOfList<Score>(a, b, list, n, out);
}
#endif

// Largest score over 0.0, the alternatives and A, written by Score:
//  - Score(b).of(colour): an alternative colour's score, converted with the
//    floor, writing nothing; ofOne(colour) the same, for few colours;
//  - Score(b).of(a, out): A's, writing out, which lies outside A and B;
//  - Score::ofPair(a, b, out): A's read as written, out maybe inside A or B.
// A is scored last, so out ends as A's.  Without a list only A is scored,
// in line, with no frame.
template <class Score>
VARNELO_INLINE double maxSearch(const ColorFeature& a, const ColorFeature& b,
                                const AltColorList* list, float& out) {
    if (const unsigned n = alternativeCount(list)) {
#if VARNELO_WIDE
        if (n >= 4 && wideLanes()) return maxSearchWide<Score>(a, b, list, n, out);
#endif
        return maxSearchNarrow<Score>(a, b, list, n, out);
    }
    // The search's start, 0.0, never wins: no score is below it (scoreOf).
    return Score::ofPair(a, b, out);
}

}  // namespace varnelo
