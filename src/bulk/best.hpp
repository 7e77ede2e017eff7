// SPDX-License-Identifier: MIT
// The k best values seen so far, best first, for one query of a
// nearest-colour search.  Candidates come in palette order, so a value equal
// to one kept never displaces it: ties go to the lower index.
#pragma once

#include <cstddef>

namespace varnelo::bulk {

struct Entry {
    float value;
    std::size_t index;
    double key;  // the measure's key, where it has one (else unused)
};

// Whether value x ranks before y: the smaller distance or the larger score;
// a NaN ranks below every number.
struct Ranking {
    bool largest;
    bool before(float x, float y) const {
        if (y != y) return x == x;
        return largest ? x > y : x < y;
    }
};

class Best {
public:
    Best() = default;
    Best(Entry* entries, std::size_t k) : e_(entries), k_(k) {}

    bool full() const { return n_ == k_; }
    const Entry& last() const { return e_[n_ - 1]; }

    void offer(Ranking rank, float value, std::size_t index, double key = 0.0) {
        std::size_t pos = n_;
        if (full()) {
            if (!rank.before(value, e_[k_ - 1].value)) return;
            pos = k_ - 1;
        } else {
            ++n_;
        }
        for (; pos > 0 && rank.before(value, e_[pos - 1].value); --pos)
            e_[pos] = e_[pos - 1];
        e_[pos] = {value, index, key};
    }

    const Entry* entries() const { return e_; }

private:
    Entry* e_ = nullptr;
    std::size_t k_ = 0;
    std::size_t n_ = 0;
};

}  // namespace varnelo::bulk
