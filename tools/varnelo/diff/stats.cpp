// SPDX-License-Identifier: MIT
#include "stats.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "pool.hpp"

namespace varnelo::diff {

namespace {

// The order of floats as unsigned integers: negative ones flipped whole,
// the others with the sign bit set.
std::uint32_t orderKey(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// The order key's bits as the percentiles find them: the top ones counted
// as the rows arrive, the middle and the low ones in a pass each.
constexpr unsigned kTopBits = 14, kMiddleBits = 9, kLowBits = 9;

// Values looked at together for a run of one value.
constexpr std::uint32_t kRun = 8;

// Whether values[0, kRun) are one value, bit for bit.
bool oneValue(const float* values) {
    std::uint32_t bits[kRun];
    std::memcpy(bits, values, sizeof bits);
    bool same = true;
    for (std::uint32_t k = 1; k < kRun; ++k) same &= bits[k] == bits[0];
    return same;
}

// add(i, k) for each value of [begin, end) that is not NaN, with k = 1, or
// once for a run of kRun of one value, with k = kRun.
template <class Add>
void eachValue(const float* values, std::size_t begin, std::size_t end, const Add& add) {
    std::size_t i = begin;
    for (; i + kRun <= end; i += kRun) {
        if (values[i] == values[i] && oneValue(values + i)) {
            add(i, kRun);
            continue;
        }
        for (std::size_t k = i; k < i + kRun; ++k)
            if (values[k] == values[k]) add(k, 1);
    }
    for (; i < end; ++i)
        if (values[i] == values[i]) add(i, 1);
}

// The bin of a value: kBins over [0, 1], then below and above.
int binOf(float v) {
    return v < 0.0f   ? Stats::kBins
           : v > 1.0f ? Stats::kBins + 1
                      : std::min(Stats::kBins - 1,
                                 static_cast<int>(static_cast<double>(v) * Stats::kBins));
}

float fromKey(std::uint32_t key) {
    const std::uint32_t bits = key & 0x80000000u ? key & 0x7fffffffu : ~key;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

Stats::Stats(bool largerIsWorse, std::optional<double> limit, std::uint64_t expected)
    : threshold(limit),
      changes(limit, largerIsWorse),
      largerIsWorse_(largerIsWorse),
      expected_(expected),
      sorted_(expected <= kSortedPixels),
      high_(sorted_ ? 0 : std::size_t{1} << kTopBits),
      highest_(sorted_ ? 0 : std::size_t{1} << kTopBits),
      lowest_(sorted_ ? 0 : std::size_t{1} << kTopBits) {
    // In increasing order, as finishPercentiles walks them.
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
    Pool& pool = Pool::instance();
    threads = threads == 0 ? pool.threads() : std::min(threads, pool.threads());
    // Blocks of at least 16k values, so that a thread earns its hand-over.
    threads = static_cast<unsigned>(std::min<std::uint64_t>(
        threads, std::max<std::uint64_t>(1, std::uint64_t{rows} * width >> 14)));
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
    while (parts_.size() < threads)
        parts_.emplace_back(largerIsWorse_, threshold, expected_);
    sums_.resize(rows);
    std::atomic<bool> failed{false};
    pool.forEach(
        threads,
        [&](std::size_t t) {
            const auto from =
                           static_cast<std::uint32_t>(std::uint64_t{rows} * t / threads),
                       to = static_cast<std::uint32_t>(std::uint64_t{rows} * (t + 1) /
                                                       threads);
            if (measure && !measure(from, to)) {
                failed = true;
                return;
            }
            for (std::uint32_t r = from; r < to; ++r) sums_[r] = row(parts_[t], r);
        },
        threads);
    // In row order, as addRow would have counted them.
    for (unsigned t = 0; t < threads; ++t) absorb(parts_[t]);
    for (std::uint32_t r = 0; r < rows; ++r) sum_ += sums_[r];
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

void Stats::addWorst(float v, std::uint32_t x, std::uint32_t y,
                     const std::uint8_t* reference, std::size_t referenceBytes,
                     const std::uint8_t* test, std::size_t testBytes) {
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

double Stats::scanRow(const float* values, std::uint32_t y, std::uint32_t width,
                      const std::uint8_t* reference, std::size_t referenceBytes,
                      const std::uint8_t* test, std::size_t testBytes) {
    return sorted_ ? scanRowAs<false>(values, y, width, reference, referenceBytes, test,
                                      testBytes)
                   : scanRowAs<true>(values, y, width, reference, referenceBytes, test,
                                     testBytes);
}

template <bool kOrdered>
double Stats::scanRowAs(const float* values, std::uint32_t y, std::uint32_t width,
                        const std::uint8_t* reference, std::size_t referenceBytes,
                        const std::uint8_t* test, std::size_t testBytes) {
    const bool counting = threshold.has_value();
    const double limit = counting ? *threshold : 0;
    // Everything the loop counts in locals, out of the reach of the worst
    // list's stores: the sum's chain of additions is the loop's pace.
    double rowSum = 0;
    float low = count ? min : INFINITY, high = count ? max : -INFINITY;
    std::uint64_t numbers = 0, past = 0;
    std::uint64_t* top = kOrdered ? &high_[0] : nullptr;
    std::uint32_t* highest = kOrdered ? &highest_[0] : nullptr;
    std::uint32_t* lowest = kOrdered ? &lowest_[0] : nullptr;
    auto order = [&](float v, std::uint32_t n) {
        if constexpr (kOrdered) {
            const std::uint32_t key = orderKey(v), prefix = key >> (32 - kTopBits);
            top[prefix] += n;
            // Stored only when they move, which is rarely once the first
            // values are in: no store then waits on the last.
            if (key > highest[prefix]) highest[prefix] = key;
            if (~key > lowest[prefix]) lowest[prefix] = ~key;
        }
    };
    // A value that might join the worst list: any while it is short, else
    // one worse than its last.
    bool full = worst.size() == kWorst;
    float bar = full ? worst.back().value : 0;
    auto keep = [&](float v, std::uint32_t x) {
        if (full && !worse(v, bar)) return;
        addWorst(v, x, y, reference, referenceBytes, test, testBytes);
        full = worst.size() == kWorst;
        bar = full ? worst.back().value : 0;
    };
    // Four interleaved histograms: runs of equal values would otherwise wait
    // on the previous increment of the same counter.
    std::uint32_t local[4][kBins + 2] = {};
    std::uint32_t x = 0;
    while (x < width) {
        // A run of one value (flat areas, rows alike in both images) counted
        // at once; the sum never is -0, so adding zeros leaves it as it is.
        if (x + kRun <= width && values[x] == values[x] && oneValue(values + x)) {
            const float v = values[x];
            const double d = static_cast<double>(v);
            if (v != 0.0f)
                for (std::uint32_t k = 0; k < kRun; ++k) rowSum += d;
            numbers += kRun;
            low = std::min(low, v);
            high = std::max(high, v);
            if (counting && diff::beyond(d, limit, largerIsWorse_)) past += kRun;
            local[0][binOf(v)] += kRun;
            order(v, kRun);
            for (std::uint32_t k = 0; k < kRun; ++k) keep(v, x + k);
            x += kRun;
            continue;
        }
        for (const std::uint32_t end = std::min(width, x + kRun); x < end; ++x) {
            const float v = values[x];
            if (v != v) continue;  // NaN
            const double d = static_cast<double>(v);
            ++numbers;
            rowSum += d;
            low = std::min(low, v);
            high = std::max(high, v);
            past += counting && diff::beyond(d, limit, largerIsWorse_);
            ++local[x & 3][binOf(v)];
            order(v, 1);
            keep(v, x);
        }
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

void Stats::leaveOut(std::uint64_t ignoredPixels, std::uint64_t antialiasedPixels) {
    ignored = ignoredPixels;
    antialiased = antialiasedPixels;
    nan -= ignored + antialiased;
}

void Stats::finish(const float* values, std::size_t n, unsigned threads) {
    // The spread beside the percentiles where the pass is long enough to
    // earn the hand-over.
    const unsigned beside = threads != 1 && n >= std::size_t{1} << 16 ? 2 : 1;
    Pool::instance().forEach(
        2,
        [&](std::size_t i) {
            if (i == 0)
                finishSpread(values, n);
            else
                finishPercentiles(values, n, threads);
        },
        beside);
}

void Stats::finishSpread(const float* values, std::size_t n) {
    if (count == 0) return;
    mean = sum_ / static_cast<double>(count);
    // Every value the mean (identical images): each gap is 0, so is the sum.
    if (min == max && static_cast<double>(min) == mean) return;
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(values[i])) continue;
        const double d = static_cast<double>(values[i]) - mean;
        squares += d * d;
    }
    stddev = std::sqrt(squares / static_cast<double>(count));
}

namespace {

// A percentile narrowed down the order key: a prefix of the key, and the
// rank among the values with that prefix, from 1.
struct Target {
    std::uint32_t prefix;
    std::uint64_t rank;
};

// Interleaved tables: runs of equal values would otherwise wait on the
// previous increment of the same counter.
constexpr std::size_t kTables = 4;

// Narrows each target by the `more` bits of the key below its prefix in one
// pass over the values; returns how many values are under the narrowed
// prefixes.  row(key) is the index in `prefixes` of the key's prefix, or
// prefixes.size() for none: a table lookup, counted without a branch unless
// `sparse` (few values under the prefixes, so that a branch is rarely taken
// and cheaper than a count for every value).  Each block counts in tables
// of its own, small enough for the cache; counts are sums of integers, so
// any split gives the same.
template <class Row>
std::uint64_t narrow(const float* values, std::size_t n, unsigned threads,
                     std::vector<Target>& targets,
                     const std::vector<std::uint32_t>& prefixes, unsigned low,
                     unsigned more, bool sparse, const Row& row) {
    const std::size_t width = std::size_t{1} << more,
                      table = (prefixes.size() + 1) * width;
    const std::uint32_t mask = static_cast<std::uint32_t>(width - 1);
    std::vector<std::vector<std::uint64_t>> blocks(threads);
    Pool::instance().forEach(
        threads,
        [&](std::size_t t) {
            std::vector<std::uint64_t>& c = blocks[t];
            c.assign(kTables * table, 0);
            auto add = [&](std::size_t i, std::uint64_t k) {
                const std::uint32_t key = orderKey(values[i]);
                const std::size_t r = row(key);
                if (sparse && r == prefixes.size()) return;
                c[(i % kTables) * table + r * width + ((key >> low) & mask)] += k;
            };
            eachValue(values, n * t / threads, n * (t + 1) / threads, add);
        },
        threads);
    std::vector<std::uint64_t> counts(table - width);
    for (const std::vector<std::uint64_t>& c : blocks)
        for (std::size_t k = 0; k < kTables; ++k)
            for (std::size_t j = 0; j < counts.size(); ++j) counts[j] += c[k * table + j];
    std::vector<std::uint32_t> narrowed;
    std::uint64_t under = 0;
    for (Target& t : targets) {
        const auto s = static_cast<std::size_t>(
            std::find(prefixes.begin(), prefixes.end(), t.prefix) - prefixes.begin());
        const std::uint64_t* c = &counts[s * width];
        std::uint32_t k = 0;
        while (t.rank > c[k]) t.rank -= c[k++];
        t.prefix = t.prefix << more | k;
        if (std::find(narrowed.begin(), narrowed.end(), t.prefix) == narrowed.end()) {
            narrowed.push_back(t.prefix);
            under += c[k];
        }
    }
    return under;
}

// The values whose key's top prefix is one of `rows` (row(key) below it), in
// no particular order: the counts of the passes over them do not depend on it.
template <class Row>
std::vector<float> gather(const float* values, std::size_t n, unsigned threads,
                          std::size_t rows, const Row& row) {
    std::vector<std::vector<float>> blocks(threads);
    Pool::instance().forEach(
        threads,
        [&](std::size_t t) {
            // A chunk at a time, without a branch: each value written, and
            // the end moved on past it only if it is kept.
            constexpr std::size_t kChunk = 4096;
            float chunk[kChunk];
            for (std::size_t i = n * t / threads, end = n * (t + 1) / threads; i < end;) {
                std::size_t kept = 0;
                for (const std::size_t stop = std::min(end, i + kChunk); i < stop; ++i) {
                    const float v = values[i];
                    chunk[kept] = v;
                    kept += v == v && row(orderKey(v)) != rows;
                }
                blocks[t].insert(blocks[t].end(), chunk, chunk + kept);
            }
        },
        threads);
    std::vector<float> all;
    for (const std::vector<float>& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Under top prefixes whose keys span few values, each key counted in one
// pass over the values (its rank's key then read off), and the values under
// the other prefixes gathered in the same pass: `slot` of a top prefix is
// its index in `spans`, or spans.size() for none.
struct Span {
    std::uint32_t low, last;  // the least key, and how many keys above it
    std::size_t offset;       // in the counts
    bool gathered;            // its values gathered instead
};

std::vector<std::uint64_t> countKeys(const float* values, std::size_t n, unsigned threads,
                                     const std::vector<std::uint8_t>& slot,
                                     const std::vector<Span>& spans, std::size_t total,
                                     std::vector<float>& gathered) {
    std::vector<std::vector<std::uint64_t>> counts(threads);
    std::vector<std::vector<float>> kept(threads);
    Pool::instance().forEach(
        threads,
        [&](std::size_t t) {
            std::vector<std::uint64_t>& c = counts[t];
            c.assign(kTables * total, 0);
            auto add = [&](std::size_t i, std::uint32_t k) {
                const std::uint32_t key = orderKey(values[i]);
                const Span& s = spans[slot[key >> (32 - kTopBits)]];
                // The others' keys land on a spare count, without a branch.
                c[(i % kTables) * total + s.offset + std::min(key - s.low, s.last)] += k;
                if (s.gathered) kept[t].insert(kept[t].end(), k, values[i]);
            };
            eachValue(values, n * t / threads, n * (t + 1) / threads, add);
        },
        threads);
    std::vector<std::uint64_t> sum(total);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        for (std::size_t k = 0; k < kTables; ++k)
            for (std::size_t j = 0; j < total; ++j) sum[j] += counts[t][k * total + j];
        gathered.insert(gathered.end(), kept[t].begin(), kept[t].end());
    }
    return sum;
}

std::vector<std::uint32_t> distinctPrefixes(const std::vector<Target>& targets) {
    std::vector<std::uint32_t> prefixes;
    for (const Target& t : targets)
        if (std::find(prefixes.begin(), prefixes.end(), t.prefix) == prefixes.end())
            prefixes.push_back(t.prefix);
    return prefixes;
}

}  // namespace

void Stats::finishPercentiles(const float* values, std::size_t n, unsigned threads) {
    if (sorted_) {
        partsCounted_ = false;
        if (count != 0) sortedPercentiles(values, n);
        return;
    }
    // Every value's top prefix lies between min's and max's (the zeros of
    // either sign among them): the pages of the counts beyond are never
    // touched.
    const std::uint32_t lowestTop = orderKey(min == 0 ? -0.0f : min) >> (32 - kTopBits),
                        highestTop = orderKey(max == 0 ? 0.0f : max) >> (32 - kTopBits);
    if (partsCounted_ && count != 0)
        for (const Stats& part : parts_)
            for (std::size_t i = lowestTop; i <= highestTop; ++i) {
                high_[i] += part.high_[i];
                highest_[i] = std::max(highest_[i], part.highest_[i]);
                lowest_[i] = std::max(lowest_[i], part.lowest_[i]);
            }
    partsCounted_ = false;
    if (count == 0) return;
    // Nearest rank: the smallest value with at least p% of the values at or
    // below it, rank ceil(p * count / 100) counted from 1.  Found exactly by
    // counting: addRow counted the top bits of the order key, and each pass
    // over the values counts the next bits within the prefixes the ranks
    // fall in.
    // A target whose top prefix holds one value is that value; the others
    // are narrowed down.
    std::vector<Target> targets;
    std::vector<Percentile*> pending;
    // The percentiles come in increasing order: one walk up the prefixes.
    std::uint32_t bucket = lowestTop;
    std::uint64_t before = 0;  // values under the prefixes below `bucket`
    for (Percentile& p : percentiles) {
        std::uint64_t rank = (p.tenths * count + 999) / 1000;
        if (rank == 0) rank = 1;
        while (rank > before + high_[bucket]) before += high_[bucket++];
        rank -= before;
        if (highest_[bucket] == ~lowest_[bucket]) {
            p.value = fromKey(highest_[bucket]);
            continue;
        }
        targets.push_back({bucket, rank});
        pending.push_back(&p);
    }
    if (targets.empty()) return;
    if (threads == 0) threads = Pool::instance().threads();
    // Blocks of at least 64k values, so that a thread earns its hand-over.
    auto blocks = [&](std::size_t m) {
        return static_cast<unsigned>(
            std::min<std::uint64_t>(threads, std::max<std::uint64_t>(1, m >> 16)));
    };
    // A quarter of the values or fewer under the prefixes: counted by a branch.
    auto sparse = [&](std::uint64_t under) { return under <= count / 4; };
    // The values still to narrow down, where they are few: all of them lie
    // under the targets' prefixes.
    std::vector<float> gathered;
    bool onlyUnder = false;
    // The values under a prefix whose keys span few values (a measure of
    // 8-bit colours takes few distinct values) are counted key by key in one
    // pass; those under the others, gathered in it where they are few, are
    // narrowed down below.
    {
        constexpr std::uint32_t kFewKeys = 1024;
        const std::vector<std::uint32_t> tops = distinctPrefixes(targets);
        std::vector<Span> spans;
        std::vector<std::uint8_t> slot(std::size_t{1} << kTopBits,
                                       static_cast<std::uint8_t>(tops.size()));
        std::size_t total = 0;
        std::uint64_t wide = 0;
        for (std::size_t k = 0; k < tops.size(); ++k) {
            const std::uint32_t low = ~lowest_[tops[k]], last = highest_[tops[k]] - low;
            const bool few = last < kFewKeys;
            spans.push_back({few ? low : 0, few ? last : 0, total, !few});
            total += few ? last + 1 : 0;
            wide += few ? 0 : high_[tops[k]];
            slot[tops[k]] = static_cast<std::uint8_t>(k);
        }
        if (total != 0 && sparse(wide)) {
            for (Span& s : spans)
                if (s.gathered) s.offset = total;
            spans.push_back({0, 0, total, false});  // no target's
            const std::vector<std::uint64_t> counts =
                countKeys(values, n, blocks(n), slot, spans, total + 1, gathered);
            std::vector<Target> rest;
            std::vector<Percentile*> restPending;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                const Span& s = spans[slot[targets[i].prefix]];
                if (s.gathered) {
                    rest.push_back(targets[i]);
                    restPending.push_back(pending[i]);
                    continue;
                }
                std::uint64_t rank = targets[i].rank;
                std::size_t j = s.offset;
                while (rank > counts[j]) rank -= counts[j++];
                pending[i]->value =
                    fromKey(s.low + static_cast<std::uint32_t>(j - s.offset));
            }
            if (rest.empty()) return;
            targets.swap(rest);
            pending.swap(restPending);
            values = gathered.data();
            n = gathered.size();
            onlyUnder = true;
        }
    }
    // The middle bits under the top prefixes the ranks fall in, found by a
    // table over the top bits...
    const std::vector<std::uint32_t> tops = distinctPrefixes(targets);
    std::vector<std::uint8_t> topRow(std::size_t{1} << kTopBits,
                                     static_cast<std::uint8_t>(tops.size()));
    for (std::size_t s = 0; s < tops.size(); ++s)
        topRow[tops[s]] = static_cast<std::uint8_t>(s);
    auto topOf = [&](std::uint32_t key) { return topRow[key >> (32 - kTopBits)]; };
    std::uint64_t under = 0;
    for (std::uint32_t t : tops) under += high_[t];
    // So few that they are gathered in one pass, and the passes below go over
    // them alone: no more than a quarter of the values, in the cache.
    if (sparse(under) && !onlyUnder) {
        gathered = gather(values, n, blocks(n), tops.size(), topOf);
        values = gathered.data();
        n = gathered.size();
        onlyUnder = true;
    }
    under = narrow(values, n, blocks(n), targets, tops, kLowBits, kMiddleBits,
                   sparse(under) && !onlyUnder, topOf);
    // ...then the low bits, by a table over the top row and the middle bits.
    const std::vector<std::uint32_t> middles = distinctPrefixes(targets);
    constexpr std::uint32_t kMiddles = 1u << kMiddleBits;
    std::vector<std::uint8_t> middleRow((tops.size() + 1) * kMiddles,
                                        static_cast<std::uint8_t>(middles.size()));
    for (std::size_t s = 0; s < middles.size(); ++s)
        middleRow[std::size_t{topRow[middles[s] >> kMiddleBits]} * kMiddles +
                  (middles[s] & (kMiddles - 1))] = static_cast<std::uint8_t>(s);
    narrow(values, n, blocks(n), targets, middles, 0, kLowBits, sparse(under),
           [&](std::uint32_t key) {
               return middleRow[std::size_t{topRow[key >> (32 - kTopBits)]} * kMiddles +
                                ((key >> kLowBits) & (kMiddles - 1))];
           });
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i]->value = fromKey(targets[i].prefix);
}

// The nearest ranks of finishPercentiles, selected among the keys.
void Stats::sortedPercentiles(const float* values, std::size_t n) {
    std::vector<std::uint32_t> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < n; ++i)
        if (values[i] == values[i]) keys.push_back(orderKey(values[i]));
    // In increasing order: each selection among the keys above the last.
    auto from = keys.begin();
    for (Percentile& p : percentiles) {
        std::uint64_t rank = (p.tenths * keys.size() + 999) / 1000;
        if (rank == 0) rank = 1;
        const auto at = keys.begin() + static_cast<std::ptrdiff_t>(rank - 1);
        if (at >= from) std::nth_element(from, at, keys.end());
        p.value = fromKey(*at);
        from = at + 1;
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
        value = share();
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
