// The alternate-colour search shared by every comparison that takes a list:
// each alternative colour is converted (with the floor) into a working record
// on the stack and measured in place of A, then A itself is measured.
#pragma once

#include <algorithm>
#include <cmath>

#include "constants.hpp"
#include "measures.hpp"

namespace varnelo {

// Converts each alternative of list into work, in order, and calls visit.
template <class Visit>
void forEachAlternative(const AltColorList* list, ColorFeature& work, Visit visit) {
    if (list == nullptr) return;
    const unsigned count = std::min<unsigned>(list->count, kMaxAlternatives);
    for (unsigned i = 0; i < count; ++i) {
        const PackedColor word = list->colors[i];
        convert(word >> 24, word >> 16, word >> 8, work, true);
        visit();
    }
}

// Minimum form: a NaN distance counts as none and leaves the running best.
inline double pickMin(float best, double d) {
    return (best < d || std::isnan(d)) ? best : d;
}

// Maximum form: a NaN score of A itself is passed on.
inline double pickMax(float best, double s) {
    return (best <= s || std::isnan(s)) ? s : best;
}

// Smallest distance over 1.0, the alternatives and A; measure gives the raw
// distance of one pair.
template <class Measure>
double minSearch(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                 Measure measure) {
    ColorFeature work{};
    work.best = 1.0f;
    forEachAlternative(list, work, [&] {
        // The nested call has no list: its own search only caps at 1.0.
        const double d = pickMin(1.0f, measure(work, b));
        if (!(d > work.best)) work.best = static_cast<float>(d);
    });
    return pickMin(work.best, measure(a, b));
}

// Largest score over 0.0, the alternatives and A; score gives the score of
// one pair and runs last for A, so its side effects are A's.
template <class Score>
double maxSearch(const ColorFeature& a, const ColorFeature& b, const AltColorList* list,
                 Score score) {
    ColorFeature work{};
    work.best = 0.0f;
    forEachAlternative(list, work, [&] {
        const double s = pickMax(0.0f, score(work, b));
        if (!(s < work.best) && !std::isnan(s)) work.best = static_cast<float>(s);
    });
    return pickMax(work.best, score(a, b));
}

}  // namespace varnelo
