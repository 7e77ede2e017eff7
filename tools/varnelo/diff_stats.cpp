#include "diff_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnelo::diff {

Stats::Stats(bool largerIsWorse, std::optional<double> limit)
    : threshold(limit), largerIsWorse_(largerIsWorse) {
    percentiles = {{"p50", 500, 0},
                   {"p90", 900, 0},
                   {"p95", 950, 0},
                   {"p99", 990, 0},
                   {"p99.9", 999, 0}};
}

void Stats::addRow(const float* values, std::uint32_t y, std::uint32_t width,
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
        past += counting && (largerIsWorse_ ? d > limit : d < limit);
        const int bin = v < 0.0f   ? kBins
                        : v > 1.0f ? kBins + 1
                                   : std::min(kBins - 1, static_cast<int>(d * kBins));
        ++local[x & 3][bin];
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
    sum_ += rowSum;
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

void Stats::finishPercentiles(float* values, std::size_t n) {
    if (count == 0) return;
    float* end =
        std::partition(values, values + n, [](float v) { return !std::isnan(v); });
    float* from = values;
    // Nearest rank: the smallest value with at least p% of the values at or
    // below it, rank ceil(p * count / 100) counted from 1.
    for (Percentile& p : percentiles) {
        std::uint64_t rank = (p.tenths * count + 999) / 1000;
        if (rank == 0) rank = 1;
        float* nth = values + (rank - 1);
        std::nth_element(from, nth, end);
        p.value = *nth;
        from = nth;
    }
}

const std::vector<std::string>& Stats::names() {
    static const std::vector<std::string> n = {"mean",  "stddev", "min", "max",
                                               "p50",   "p90",    "p95", "p99",
                                               "p99.9", "share",  "nan"};
    return n;
}

bool Stats::lookup(const std::string& name, double& value, bool& defined) const {
    defined = count != 0;
    if (name == "nan") {
        value = static_cast<double>(nan);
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
