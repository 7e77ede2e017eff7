// SPDX-License-Identifier: MIT
#include "stats.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace varnelo::diff {

namespace {

// The order of floats as unsigned integers: negative ones flipped whole,
// the others with the sign bit set.
std::uint32_t orderKey(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float fromKey(std::uint32_t key) {
    const std::uint32_t bits = key & 0x80000000u ? key & 0x7fffffffu : ~key;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

Counts::Counts(std::size_t n)
    : data_(static_cast<std::uint64_t*>(std::calloc(n, sizeof(std::uint64_t)))),
      size_(n) {
    if (!data_) throw std::bad_alloc();
}

Stats::Stats(bool largerIsWorse, std::optional<double> limit)
    : threshold(limit),
      changes(limit, largerIsWorse),
      largerIsWorse_(largerIsWorse),
      high_(std::size_t{1} << 16) {
    percentiles = {{"p50", 500, 0},
                   {"p90", 900, 0},
                   {"p95", 950, 0},
                   {"p99", 990, 0},
                   {"p99.9", 999, 0}};
}

void Stats::addRow(const float* values, std::uint32_t y, std::uint32_t width,
                   const std::uint8_t* reference, std::size_t referenceBytes,
                   const std::uint8_t* test, std::size_t testBytes) {
    sum_ += scanRow(values, y, width, reference, referenceBytes, test, testBytes);
}

bool Stats::addRows(
    const float* values, std::uint32_t y, std::uint32_t rows, std::uint32_t width,
    const std::uint8_t* reference, std::size_t referenceBytes, const std::uint8_t* test,
    std::size_t testBytes, unsigned threads,
    const std::function<bool(std::uint32_t from, std::uint32_t to)>& measure) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Blocks of at least 64k values, so that a thread earns its start.
    threads = static_cast<unsigned>(std::min<std::uint64_t>(
        threads, std::max<std::uint64_t>(1, std::uint64_t{rows} * width >> 16)));
    auto row = [&](Stats& into, std::uint32_t r) {
        return into.scanRow(values + std::size_t{r} * width, y + r, width,
                            reference + std::size_t{r} * width * referenceBytes,
                            referenceBytes, test + std::size_t{r} * width * testBytes,
                            testBytes);
    };
    if (threads <= 1) {
        if (measure && !measure(0, rows)) return false;
        for (std::uint32_t r = 0; r < rows; ++r) sum_ += row(*this, r);
        return true;
    }
    while (parts_.size() < threads) parts_.emplace_back(largerIsWorse_, threshold);
    std::vector<double> sums(rows);
    std::atomic<bool> failed{false};
    auto block = [&](unsigned t) {
        const std::uint32_t from = static_cast<std::uint32_t>(std::uint64_t{rows} * t /
                                                              threads),
                            to = static_cast<std::uint32_t>(std::uint64_t{rows} *
                                                            (t + 1) / threads);
        if (measure && !measure(from, to)) {
            failed = true;
            return;
        }
        for (std::uint32_t r = from; r < to; ++r) sums[r] = row(parts_[t], r);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(block, t);
        } catch (const std::system_error&) {  // no thread to be had: this one does it
            block(t);
        }
    }
    block(0);
    for (std::thread& t : pool) t.join();
    // In row order, as addRow would have counted them.
    for (unsigned t = 0; t < threads; ++t) absorb(parts_[t]);
    for (double s : sums) sum_ += s;
    partsCounted_ = true;
    return !failed;
}

void Stats::absorb(Stats& part) {
    if (part.count) {
        min = count ? std::min(min, part.min) : part.min;
        max = count ? std::max(max, part.max) : part.max;
    }
    pixels += part.pixels;
    count += part.count;
    nan += part.nan;
    beyond += part.beyond;
    below += part.below;
    above += part.above;
    for (std::size_t i = 0; i < bins.size(); ++i) bins[i] += part.bins[i];
    // Earlier rows first among equal values: this list, then the part's.
    for (const WorstPixel& w : part.worst) {
        if (worst.size() == kWorst && !worse(w.value, worst.back().value)) break;
        auto at = std::upper_bound(worst.begin(), worst.end(), w,
                                   [this](const WorstPixel& a, const WorstPixel& b) {
                                       return worse(a.value, b.value);
                                   });
        worst.insert(at, w);
        if (worst.size() > kWorst) worst.pop_back();
    }
    changes.absorb(part.changes);
    part.pixels = part.count = part.nan = part.beyond = part.below = part.above = 0;
    part.bins = {};
    part.worst.clear();
}

double Stats::scanRow(const float* values, std::uint32_t y, std::uint32_t width,
                      const std::uint8_t* reference, std::size_t referenceBytes,
                      const std::uint8_t* test, std::size_t testBytes) {
    const bool counting = threshold.has_value();
    const double limit = counting ? *threshold : 0;
    double rowSum = 0;
    float low = count ? min : INFINITY, high = count ? max : -INFINITY;
    std::uint64_t numbers = 0, past = 0;
    // Four interleaved histograms: runs of equal values would otherwise wait
    // on the previous increment of the same counter.
    std::uint32_t local[4][kBins + 2] = {};
    for (std::uint32_t x = 0; x < width; ++x) {
        const float v = values[x];
        if (v != v) continue;  // NaN
        ++numbers;
        rowSum += static_cast<double>(v);
        low = std::min(low, v);
        high = std::max(high, v);
        const double d = static_cast<double>(v);
        past += counting && diff::beyond(d, limit, largerIsWorse_);
        const int bin = v < 0.0f   ? kBins
                        : v > 1.0f ? kBins + 1
                                   : std::min(kBins - 1, static_cast<int>(d * kBins));
        ++local[x & 3][bin];
        ++high_[orderKey(v) >> 16];
        if (worst.size() == kWorst && !worse(v, worst.back().value)) continue;
        WorstPixel w{v, x, y, {}, {}};
        std::memcpy(w.reference.data(), reference + x * referenceBytes, referenceBytes);
        std::memcpy(w.test.data(), test + x * testBytes, testBytes);
        // After the last that is at least as bad: earlier pixels win ties.
        auto at = std::upper_bound(worst.begin(), worst.end(), w,
                                   [this](const WorstPixel& a, const WorstPixel& b) {
                                       return worse(a.value, b.value);
                                   });
        worst.insert(at, w);
        if (worst.size() > kWorst) worst.pop_back();
    }
    for (const auto& h : local) {
        for (std::size_t i = 0; i < kBins; ++i) bins[i] += h[i];
        below += h[kBins];
        above += h[kBins + 1];
    }
    pixels += width;
    nan += width - numbers;
    count += numbers;
    beyond += past;
    if (count) min = low, max = high;
    changes.addRow(values, y, width, reference, referenceBytes, test, testBytes, past);
    return rowSum;
}

void Stats::finish(const float* values, std::size_t n, unsigned threads) {
    // A thread of its own only where the pass is long enough to earn its start.
    std::thread spread;
    if (threads != 1 && n >= std::size_t{1} << 20) {
        try {
            spread = std::thread([&] { finishSpread(values, n); });
        } catch (const std::system_error&) {  // no thread to be had: this one does it
        }
    }
    if (!spread.joinable()) finishSpread(values, n);
    finishPercentiles(values, n, threads);
    if (spread.joinable()) spread.join();
}

void Stats::finishSpread(const float* values, std::size_t n) {
    if (count == 0) return;
    mean = sum_ / static_cast<double>(count);
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        const double d = static_cast<double>(values[i]) - mean;
        squares += d * d;
    }
    stddev = std::sqrt(squares / static_cast<double>(count));
}

void Stats::finishPercentiles(const float* values, std::size_t n, unsigned threads) {
    if (partsCounted_)
        for (const Stats& part : parts_)
            for (std::size_t i = 0; i < high_.size(); ++i) high_[i] += part.high_[i];
    partsCounted_ = false;
    if (count == 0) return;
    // Nearest rank: the smallest value with at least p% of the values at or
    // below it, rank ceil(p * count / 100) counted from 1.  Found exactly by
    // counting: the high 16 bits of the order key first, then the low 16
    // bits within the buckets the ranks fall in.  addRow counted the first.
    const Counts& high = high_;
    struct Target {
        std::uint32_t bucket;
        std::uint64_t rank;  // within the bucket, from 1
    };
    std::vector<Target> targets;
    for (const Percentile& p : percentiles) {
        std::uint64_t rank = (p.tenths * count + 999) / 1000;
        if (rank == 0) rank = 1;
        std::uint32_t bucket = 0;
        while (rank > high[bucket]) rank -= high[bucket++];
        targets.push_back({bucket, rank});
    }
    std::vector<std::int8_t> slot(1u << 16, -1);
    std::vector<std::uint32_t> buckets;
    for (const Target& t : targets)
        if (slot[t.bucket] < 0) {
            slot[t.bucket] = static_cast<std::int8_t>(buckets.size());
            buckets.push_back(t.bucket);
        }
    // Counts are sums of integers: any split gives the same.  A few
    // threads at most, each with counts of its own.
    const std::size_t size = buckets.size() << 16;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(
        std::min<std::uint64_t>({threads, 6, std::max<std::uint64_t>(1, n >> 20)}));
    std::vector<Counts> lows;
    for (unsigned t = 0; t < threads; ++t) lows.emplace_back(size);
    auto block = [&](unsigned t) {
        Counts& counts = lows[t];
        for (std::size_t i = n * t / threads, end = n * (t + 1) / threads; i < end; ++i) {
            if (values[i] != values[i]) continue;
            const std::uint32_t key = orderKey(values[i]);
            const int s = slot[key >> 16];
            if (s >= 0) ++counts[(static_cast<std::size_t>(s) << 16) | (key & 0xffffu)];
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(block, t);
        } catch (const std::system_error&) {
            block(t);
        }
    }
    block(0);
    for (std::thread& t : pool) t.join();
    Counts& low = lows[0];
    for (unsigned t = 1; t < threads; ++t)
        for (std::size_t i = 0; i < size; ++i) low[i] += lows[t][i];
    for (std::size_t i = 0; i < percentiles.size(); ++i) {
        const std::uint64_t* counts =
            &low[static_cast<std::size_t>(slot[targets[i].bucket]) << 16];
        std::uint64_t rank = targets[i].rank;
        std::uint32_t k = 0;
        while (rank > counts[k]) rank -= counts[k++];
        percentiles[i].value = fromKey((targets[i].bucket << 16) | k);
    }
}

const std::vector<std::string>& Stats::names() {
    static const std::vector<std::string> n = {
        "mean", "stddev", "min",   "max", "p50",     "p90",   "p95",
        "p99",  "p99.9",  "share", "nan", "changed", "beyond"};
    return n;
}

bool Stats::lookup(const std::string& name, double& value, bool& defined) const {
    defined = count != 0;
    // Counts of pixels have a value whatever the values are.
    if (name == "nan" || name == "changed" || name == "beyond") {
        value = static_cast<double>(name == "nan"       ? nan
                                    : name == "changed" ? changes.changed()
                                                        : beyond);
        defined = true;
        return true;
    }
    if (name == "mean")
        value = mean;
    else if (name == "stddev")
        value = stddev;
    else if (name == "min")
        value = min;
    else if (name == "max")
        value = max;
    else if (name == "share")
        value = count ? static_cast<double>(beyond) / static_cast<double>(count) : 0;
    else {
        for (const Percentile& p : percentiles)
            if (name == p.name) {
                value = p.value;
                return true;
            }
        return false;
    }
    return true;
}

}  // namespace varnelo::diff
