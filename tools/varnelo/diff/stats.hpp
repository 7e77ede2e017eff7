// SPDX-License-Identifier: MIT
// Statistics of a per-pixel measure, the same whatever the thread count: the
// values arrive row by row in order and every sum runs in that order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "changes.hpp"
#include "platform.hpp"

namespace varnelo::diff {

// Numbers that start at zero without being written: their pages stay
// untouched until a number lands on them, so a sparse histogram costs only
// the pages it uses.
template <class T>
class Zeroed {
public:
    explicit Zeroed(std::size_t n)
        : data_(n ? static_cast<T*>(allocateZeroed(n * sizeof(T))) : nullptr,
                Free{n * sizeof(T)}),
          size_(n) {
        if (n != 0 && !data_) throw std::bad_alloc();
    }
    T& operator[](std::size_t i) { return data_.get()[i]; }
    T operator[](std::size_t i) const { return data_.get()[i]; }
    std::size_t size() const { return size_; }

private:
    struct Free {
        std::size_t bytes;
        void operator()(T* p) const { freeZeroed(p, bytes); }
    };
    std::unique_ptr<T, Free> data_;
    std::size_t size_;
};
using Counts = Zeroed<std::uint64_t>;

struct WorstPixel {
    float value;
    std::uint32_t x, y;
    std::array<std::uint8_t, 4> reference, test;  // 3 bytes RGB or 4 CMYK
};

struct Percentile {
    const char* name;  // "p50" ... "p99.9"
    unsigned tenths;   // 500 ... 999
    float value;
};

class Stats {
public:
    static constexpr int kBins = 20;  // over [0, 1]
    static constexpr std::size_t kWorst = 10;

    // `expected`: how many values will arrive at most.  So few that sorting
    // them is cheaper than the order tables' pages (a small image) and the
    // percentiles are read off a sort, the same values.
    Stats(bool largerIsWorse, std::optional<double> threshold, std::uint64_t expected);
    static constexpr std::uint64_t kSortedPixels = 1 << 12;

    // One row of values and the pixels they came from.
    void addRow(const float* values, std::uint32_t y, std::uint32_t width,
                const std::uint8_t* reference, std::size_t referenceBytes,
                const std::uint8_t* test, std::size_t testBytes);
    // `rows` rows in one block each, split among up to `threads` threads
    // (0: every processor); the same result as addRow row by row.  Each
    // thread first calls `measure` (if given) for its rows [from, to), to
    // fill in their values; false when a call returned false.
    bool addRows(
        const float* values, std::uint32_t y, std::uint32_t rows, std::uint32_t width,
        const std::uint8_t* reference, std::size_t referenceBytes,
        const std::uint8_t* test, std::size_t testBytes, unsigned threads,
        const std::function<bool(std::uint32_t from, std::uint32_t to)>& measure);
    // Once every row is in: the standard deviation (a second pass over the
    // values, in order) beside the percentiles (one more pass, split among
    // up to `threads` threads; 0: every processor, 1: all on this thread).
    void finish(const float* values, std::size_t n, unsigned threads);

    // Of the NaN values counted, those that mark pixels left out of the
    // comparison (image::isLeftOut): counted apart instead.
    void leaveOut(std::uint64_t ignoredPixels, std::uint64_t antialiasedPixels);

    bool largerIsWorse() const { return largerIsWorse_; }
    // The part of the counted values beyond the threshold; 0 when none counted.
    double share() const {
        return count ? static_cast<double>(beyond) / static_cast<double>(count) : 0;
    }
    std::uint64_t pixels = 0, count = 0, nan = 0, beyond = 0;
    std::uint64_t ignored = 0, antialiased = 0;  // left out, in no other statistic
    double mean = 0, stddev = 0;
    float min = 0, max = 0;
    std::optional<double> threshold;
    std::array<std::uint64_t, kBins> bins{};
    std::uint64_t below = 0, above = 0;  // outside [0, 1]
    std::vector<Percentile> percentiles;
    std::vector<WorstPixel> worst;  // worst first; of equal values the first in rows
    Changes changes;

    // A statistic by name (for --fail-above); empty when there is no such
    // statistic, `defined` false when it has no value (no pixel counted).
    static const std::vector<std::string>& names();
    bool lookup(const std::string& name, double& value, bool& defined) const;

private:
    void finishSpread(const float* values, std::size_t n);
    void finishPercentiles(const float* values, std::size_t n, unsigned threads);
    void sortedPercentiles(const float* values, std::size_t n);
    bool worse(float a, float b) const { return largerIsWorse_ ? a > b : a < b; }
    // addRow without the running sum: returns the row's own.
    double scanRow(const float* values, std::uint32_t y, std::uint32_t width,
                   const std::uint8_t* reference, std::size_t referenceBytes,
                   const std::uint8_t* test, std::size_t testBytes);
    template <bool kOrdered>
    double scanRowAs(const float* values, std::uint32_t y, std::uint32_t width,
                     const std::uint8_t* reference, std::size_t referenceBytes,
                     const std::uint8_t* test, std::size_t testBytes);
    void addWorst(float v, std::uint32_t x, std::uint32_t y,
                  const std::uint8_t* reference, std::size_t referenceBytes,
                  const std::uint8_t* test, std::size_t testBytes);
    // Takes in the counts of `part`, whose rows follow those counted so far,
    // and empties it but for the order histogram.
    void absorb(Stats& part);
    std::vector<Stats> parts_;  // of addRows, one a thread
    std::vector<double> sums_;  // of addRows, one a row
    bool partsCounted_ = false;
    bool largerIsWorse_;
    std::uint64_t expected_;  // the values the constructor was told to expect
    bool sorted_;             // no order tables: the percentiles read off a sort
    double sum_ = 0;
    Counts high_;  // values by the top bits of their order (stats.cpp's kTopBits)
    // Under each top prefix, the largest order key and the largest of the
    // keys' complements (so the least key), 0 for none: a prefix with one
    // value needs no pass to find it.  All three empty when sorted_.
    Zeroed<std::uint32_t> highest_, lowest_;
};

}  // namespace varnelo::diff
