// The alternate-colour search shared by every comparison that takes a list.
//
// Each alternative colour stands in for A: converted (with the floor) into a
// working record and measured against B with no list, the running best kept
// in single precision; then A itself is measured.  The forms below give that
// result to the bit without building working records:
//  - Rounding to single precision is monotonic, so keeping the best rounded
//    after each improvement ends at the rounded best of all the alternatives:
//    neither the order of the alternatives nor their ties can change it.
//  - A measure is a batch (kernels.hpp): what depends on B, once per call;
//    a key per alternative, in loops the compiler vectorises; and a
//    monotonic finish, applied once, to the best key.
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

// Inlined into the search, where the compiler sees that the values written
// and the batch read are distinct, so the loops vectorise unconditionally.
#if defined(__GNUC__)
#    define VARNELO_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#    define VARNELO_INLINE __forceinline
#else
#    define VARNELO_INLINE inline
#endif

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

// Keys, room for the reductions' padding.
using Keys = double[32];

// value() of count colours, a multiple of four: the loop vectorises and no
// scalar remainder runs.
template <class Value>
VARNELO_INLINE void blockValues(Value value, const PackedColor* colours, unsigned count,
                                double* out) {
    for (unsigned i = 0; i < count; ++i) out[i] = value(unpack(colours[i]));
}

// value() of colours[0, n), n >= 4, into out, in blocks of four read in
// place.  Where n is not a multiple of four the last block overlaps the one
// before: a few values are computed twice, and nothing past n is read.
template <class Value>
VARNELO_INLINE void values(Value value, const PackedColor* colours, unsigned n,
                           Keys& out) {
    const unsigned whole = n & ~3u;
    blockValues(value, colours, whole, out);
    if (whole != n) blockValues(value, colours + (n - 4), 4, out + (n - 4));
}

// The smallest of keys[0, n), NaNs left out; +inf when there is none.  Four
// running minima keep the dependency chains short.
inline double smallest(Keys& keys, unsigned n) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    for (unsigned i = n; i % 4 != 0; ++i) keys[i] = kNone;
    double lo[4] = {kNone, kNone, kNone, kNone};
    for (unsigned i = 0; i < n; i += 4)
        for (unsigned j = 0; j < 4; ++j)
            lo[j] = keys[i + j] < lo[j] ? keys[i + j] : lo[j];
    const double x = lo[1] < lo[0] ? lo[1] : lo[0];
    const double y = lo[3] < lo[2] ? lo[3] : lo[2];
    return y < x ? y : x;
}

// The largest of keys[0, n), NaNs left out, and never below 0.
inline double largest(Keys& keys, unsigned n) {
    for (unsigned i = n; i % 4 != 0; ++i) keys[i] = 0.0;
    double hi[4] = {0.0, 0.0, 0.0, 0.0};
    for (unsigned i = 0; i < n; i += 4)
        for (unsigned j = 0; j < 4; ++j)
            hi[j] = keys[i + j] > hi[j] ? keys[i + j] : hi[j];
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
            const double k = batch.key(unpack(colours[i]));
            least = k < least ? k : least;
        }
        return least;
    }
    Keys keys;
    values([batch](Rgb c) { return batch.key(c); }, colours, n, keys);
    return smallest(keys, n);
}

// Smallest distance over 1.0, the alternatives and A.  Batch measures
// colours against B: key() per colour, distance() of a key, monotonic.  A
// batch whose keys are dear may also give estimate(), in the order of the
// keys to within margin(): an alternative whose estimate lies further than
// that above the smallest estimate cannot have the smallest key, and its key
// is never computed.
template <class Batch>
double minSearch(const ColorFeature& a, const ColorFeature& b, const AltColorList* list) {
    const Batch batch(b);
    const double own = batch.distance(batch.key(channels(a)));
    unsigned n = alternativeCount(list);
    if (n == 0) return pickMin(1.0f, own);
    const PackedColor* colours = list->colors;
    PackedColor chosen[kMaxAlternatives];
    if constexpr (requires { batch.estimate(Rgb{}); }) {
        if (n >= 4) {
            Keys estimates;
            values([batch](Rgb c) { return batch.estimate(c); }, colours, n, estimates);
            const double limit = smallest(estimates, n) + batch.margin();
            unsigned m = 0;
            for (unsigned i = 0; i < n; ++i) {
                chosen[m] = colours[i];
                m += estimates[i] <= limit ? 1 : 0;
            }
            colours = chosen;
            n = m;
        }
    }
    // Each nested call caps its distance at 1.0, a NaN included.
    const double least = smallestKey(batch, colours, n);
    const float best = static_cast<float>(capped(batch.distance(least)));
    return pickMin(best, own);
}

inline bool overlaps(const void* p, std::size_t size, const void* q, std::size_t qsize) {
    const auto x = reinterpret_cast<std::uintptr_t>(p);
    const auto y = reinterpret_cast<std::uintptr_t>(q);
    return x < y + qsize && y < x + size;
}

// Largest score over 0.0, the alternatives and A.  pair scores one record
// pair and writes out; it runs last for A, so out ends as A's.  Batch scores
// an alternative against B without writing anything (key()), which is the
// same unless out lies inside A, B or the list: then each alternative's write
// could change what the next one reads, and the alternatives run one by one
// through pair instead, in a working record, exactly as the search reads.
template <class Batch, class Pair>
double maxSearch(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                 const float& out, Pair pair) {
    float best = 0.0f;
    if (const unsigned n = alternativeCount(list)) {
        if (!overlaps(&out, sizeof out, &a, sizeof a) &&
            !overlaps(&out, sizeof out, &b, sizeof b) &&
            !overlaps(&out, sizeof out, list, sizeof *list)) {
            const Batch batch(b);
            double most = 0.0;
            if (n < 4) {
                for (unsigned i = 0; i < n; ++i) {
                    const double s = batch.key(unpack(list->colors[i]));
                    most = s > most ? s : most;
                }
            } else {
                Keys keys;
                values([batch](Rgb c) { return batch.key(c); }, list->colors, n, keys);
                most = largest(keys, n);
            }
            best = static_cast<float>(most);
        } else {
            ColorFeature work{};
            work.best = 0.0f;
            for (unsigned i = 0; i < n; ++i) {
                // Read as bytes: out may have been written over it.
                PackedColor word;
                std::memcpy(&word, &list->colors[i], sizeof word);
                const Rgb c = unpack(word);
                convert(c.red, c.green, c.blue, work, true);
                const double s = pickMax(0.0f, pair(work, b));
                if (!(s < work.best) && !std::isnan(s)) work.best = static_cast<float>(s);
            }
            best = work.best;
        }
    }
    return pickMax(best, pair(a, b));
}

}  // namespace varnelo
