// SPDX-License-Identifier: MIT
#include "deflate_check.hpp"

#include <algorithm>
#include <cstring>

namespace varnelo::image {
namespace {

constexpr std::size_t kPad = 8;  // zero bytes after the data: 64-bit loads stay inside

using Code = DeflateCheck::Code;

// 64 bits of the stream from bit `at` on (LSB first).
std::uint64_t peek(const std::uint8_t* data, std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, data + at / 8, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w >> (at % 8);
}

std::uint32_t reverse(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1) r = r << 1 | (code & 1);
    return r;
}

enum class Kind { Lengths, Literals, Distances };

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                             4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                             9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A step of the walk past the first window: the bits it skips (with a
// length's or distance's extra bits) in its low six bits, so that a shift
// by the entry itself skips them; for the literal/length code, the bits of
// the literals before a length code above them, and kThenDistance where one
// ends the step.
constexpr unsigned kStepBits = 63, kPrefixShift = 6, kPrefixBits = 31,
                   kThenDistance = 1u << 11;

// A code of up to kFast bits: its bits as the stream holds them (reversed),
// its length and its symbol.
struct Short {
    std::uint16_t reversed, length, symbol;
};

// Each entry: as many literals as lie whole within its kFast bits, and a
// length code after them where one does; a distance code with its extra
// bits.  Left 0 where the first code is longer, undefined, the end of the
// block or a symbol no stream may use: the careful walk takes it.  Built
// code by code: a code of l bits fills every 2^l-th entry from its own bits.
void buildSteps(Code& c, Kind kind, const Short* codes, std::size_t n,
                unsigned shortestLiteral) {
    constexpr unsigned kBits = Code::kFast;
    if (kind == Kind::Distances) {
        constexpr unsigned kEntries = 1u << Code::kDistanceFast;
        std::fill(c.steps, c.steps + kEntries, std::uint16_t{0});
        for (std::size_t i = 0; i < n && codes[i].length <= Code::kDistanceFast; ++i) {
            const Short& s = codes[i];
            if (s.symbol >= 30) continue;
            const auto step =
                static_cast<std::uint16_t>(s.length + kDistanceExtra[s.symbol]);
            for (unsigned r = s.reversed; r < kEntries; r += 1u << s.length)
                c.steps[r] = step;
        }
        return;
    }
    std::fill(std::begin(c.steps), std::end(c.steps), std::uint16_t{0});
    // The steps of every b-bit string for b from 0 up, at [2^b, 2^(b+1)):
    // a literal of l bits, then the step of the b - l bits after it.  Only
    // the b that a literal's bits leave of kBits are needed.
    std::uint16_t shorter[1 << kBits];
    shorter[1] = 0;
    const unsigned most = kBits - std::min(shortestLiteral, kBits);
    for (unsigned b = most == 0 ? kBits : 1; b <= kBits; b = b == most ? kBits : b + 1) {
        std::uint16_t* steps = b == kBits ? c.steps : shorter + (1u << b);
        if (b != kBits) std::fill(steps, steps + (1u << b), std::uint16_t{0});
        for (std::size_t i = 0; i < n && codes[i].length <= b; ++i) {
            const Short& s = codes[i];
            const unsigned length = s.length, stride = 1u << length;
            if (s.symbol < 256) {
                // Entry reversed + k * 2^l: the literal, then the k after it.
                const std::uint16_t* rest = shorter + (1u << (b - length));
                for (unsigned k = 0, r = s.reversed; r < (1u << b); ++k, r += stride) {
                    const unsigned next = rest[k];
                    steps[r] = static_cast<std::uint16_t>(
                        next + length +
                        ((next & kThenDistance) != 0 ? length << kPrefixShift : 0));
                }
            } else if (s.symbol >= 257 && s.symbol <= 285) {
                const auto step = static_cast<std::uint16_t>(
                    (length + kLengthExtra[s.symbol - 257]) | kThenDistance);
                for (unsigned r = s.reversed; r < (1u << b); r += stride) steps[r] = step;
            }
        }
    }
}

// The two likeliest steps of literals alone in c.steps, by their bits, when
// together they come often enough that guessing the next step starts after
// one of them pays (noise); else zeros.  A code's bits are near random, so
// a step's chance is the share of entries it fills; 256 entries spread over
// the table estimate it.
constexpr unsigned kLikelySamples = 256, kOften = 230;  // nine in ten

void findLikely(Code& c) {
    unsigned seen[Code::kFast + 1] = {};
    for (std::uint32_t k = 0; k < kLikelySamples; ++k) {
        const unsigned e = c.steps[(k * 2654435761u) >> (32 - Code::kFast)];
        if (e != 0 && (e & kThenDistance) == 0) ++seen[e & kStepBits];
    }
    unsigned first = 0, second = 0;
    for (unsigned b = 1; b <= Code::kFast; ++b) {
        if (seen[b] > seen[first]) {
            second = first;
            first = b;
        } else if (seen[b] > seen[second]) {
            second = b;
        }
    }
    const bool often = first != 0 && seen[first] + seen[second] >= kOften;
    c.likely[0] = often ? first : 0;
    c.likely[1] = often ? (second != 0 ? second : first) : 0;
}

// Builds the code of `n` code lengths; false where zlib would refuse it:
// over-subscribed, or incomplete beyond its allowance.
bool build(Code& c, const std::uint8_t* lengths, int n, Kind kind) {
    c.bits = kind == Kind::Distances ? Code::kDistanceFast
             : kind == Kind::Lengths ? 7
                                     : Code::kFast;
    std::fill(std::begin(c.count), std::end(c.count), std::uint16_t{0});
    std::fill(c.fast, c.fast + (1 << c.bits), std::uint16_t{0});
    c.first = 0;  // an empty code: every code undefined
    c.index = 0;
    for (int i = 0; i < n; ++i) ++c.count[lengths[i]];
    c.count[0] = 0;
    int max = 0;
    for (int l = 1; l < 16; ++l)
        if (c.count[l] != 0) max = l;
    if (max == 0) {  // no distances: literals only, and no step takes a length
        buildSteps(c, kind, nullptr, 0, 16);
        return kind == Kind::Distances;
    }
    int left = 1;
    for (int l = 1; l < 16; ++l) {
        left = left * 2 - c.count[l];
        if (left < 0) return false;
    }
    if (left > 0 && (kind == Kind::Lengths || max != 1)) return false;
    std::uint16_t offset[16] = {};
    for (int l = 1; l < 15; ++l)
        offset[l + 1] = static_cast<std::uint16_t>(offset[l] + c.count[l]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0)
            c.symbols[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
    std::uint32_t code = 0;
    int index = 0;
    Short codes[320];  // shortest first
    for (int l = 1; l <= Code::kFast; ++l, code <<= 1)
        for (int k = 0; k < c.count[l]; ++k, ++code, ++index) {
            const std::uint32_t reversed = reverse(code, l);
            codes[index] = {static_cast<std::uint16_t>(reversed),
                            static_cast<std::uint16_t>(l), c.symbols[index]};
            if (l <= c.bits)
                for (std::uint32_t r = reversed; r < (1u << c.bits); r += 1u << l)
                    c.fast[r] = static_cast<std::uint16_t>(c.symbols[index] << 4 | l);
        }
    if (kind != Kind::Lengths) {
        unsigned shortest = 16;
        for (int i = 0; i < std::min(n, 256); ++i)
            if (lengths[i] != 0) shortest = std::min<unsigned>(shortest, lengths[i]);
        buildSteps(c, kind, codes, static_cast<std::size_t>(index), shortest);
    }
    c.likely[0] = c.likely[1] = 0;
    if (kind == Kind::Literals) findLikely(c);
    // Where decoding a longer code one bit at a time stands after its bits.
    for (int l = 1; l <= c.bits; ++l) {
        c.index += c.count[l];
        c.first = (c.first + c.count[l]) << 1;
    }
    return true;
}

constexpr int kNeedMore = -2, kUndefined = -1;

// The symbol whose code `v` starts with (LSB first) and its `length`, or
// kUndefined (length then 15) for a code not in `c`.
int symbolOf(const Code& c, std::uint64_t v, unsigned& length) {
    const std::uint16_t e = c.fast[v & ((1u << c.bits) - 1)];
    if (e != 0) {
        length = e & 15u;
        return e >> 4;
    }
    // A longer code: its first bits, then bit by bit.
    int code = static_cast<int>(reverse(static_cast<std::uint32_t>(v), c.bits)) << 1;
    int first = c.first, index = c.index;
    for (int l = c.bits + 1; l < 16; ++l) {
        code |= static_cast<int>(v >> (l - 1) & 1);
        const int count = c.count[l];
        if (code - count < first) {
            length = static_cast<unsigned>(l);
            return c.symbols[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    length = 15;
    return kUndefined;
}

// The symbol at bit `at` (advanced past it), kUndefined for a code not in
// `c`, kNeedMore where it may run past the `end` bit.
int decode(const Code& c, const std::uint8_t* data, std::size_t& at, std::size_t end) {
    unsigned length = 0;
    const int symbol = symbolOf(c, peek(data, at), length);
    if (at + length > end) return kNeedMore;
    if (symbol == kUndefined) return end - at < 15 ? kNeedMore : kUndefined;
    at += length;
    return symbol;
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint16_t kDistanceBase[30] = {
    1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint64_t kWindow = 32768;  // the farthest a distance reaches

std::uint32_t take(const std::uint8_t* data, std::size_t& at, int n) {
    const auto v = static_cast<std::uint32_t>(peek(data, at) & ((1u << n) - 1));
    at += static_cast<std::size_t>(n);
    return v;
}

}  // namespace

// Past the literals from bit `at` whose codes the fast table holds, the
// common case, many to one load; stops before any other symbol.
std::size_t DeflateCheck::literals(const std::uint8_t* data, std::size_t at,
                                   std::size_t end) {
    constexpr int kMask = (1 << Code::kFast) - 1;
    while (end - at >= 128) {
        const std::uint64_t v = peek(data, at);  // at least 57 bits
        int used = 0;
        std::uint16_t e = 0;
        while (used <= 57 - Code::kFast &&
               (e = literals_->fast[(v >> used) & kMask]) != 0 && (e >> 4) < 256) {
            used += e & 15;
            ++written_;
        }
        at += static_cast<std::size_t>(used);
        if (used <= 57 - Code::kFast) break;
    }
    return at;
}

namespace {

// One walk past the first window: where it is, the stream's bits from
// there and how many of them are loaded.  Three values, so that the walk and
// its scout both stay in registers.
struct Walker {
    std::size_t pos;
    std::uint64_t v;
    unsigned left;
    std::size_t at() const { return pos; }
    void skip(unsigned n) {
        v >>= n;
        pos += n;
        left -= n;
    }
};

// The next bits from `at`; false where fewer than 64 bits are left.
bool load(Walker& w, const std::uint8_t* data, std::size_t at, std::size_t end) {
    if (at > end || end - at < 64) return false;
    w = {at, peek(data, at), 64 - static_cast<unsigned>(at % 8)};
    return true;
}

// Literals and a length with its 5 extra bits, a distance with its 13; a
// code the steps do not hold is at most 15 bits.
constexpr unsigned kMostStep = Code::kFast + 5 + Code::kDistanceFast + 13, kLongest = 15,
                   kDistanceMask = (1u << Code::kDistanceFast) - 1;

// A step from a code the steps do not hold: a literal or length longer than
// their bits (rare codes in a photograph's blocks), decoded bit by bit.
// False before the end of the block, a code not in the block's, or a
// length whose distance code is longer than the distance steps' bits.
template <bool Fresh>
bool longStep(Walker& w, const Code& literals, const std::uint16_t* distanceSteps,
              const std::uint8_t* data, std::size_t end, std::size_t& stop) {
    stop = w.at();
    unsigned length = 0;
    const int symbol = symbolOf(literals, w.v, length);
    if (symbol < 0 || symbol == 256 || symbol > 285) return false;
    unsigned skip = length;
    if (symbol > 256) {
        skip += kLengthExtra[symbol - 257];
        if (!Fresh && w.left < kLongest + 5 + Code::kDistanceFast + 13 &&
            !load(w, data, w.at(), end))
            return false;
        const unsigned d = distanceSteps[(w.v >> skip) & kDistanceMask];
        if (d == 0) return false;
        skip += d;
    }
    w.skip(skip);
    return true;
}

// One step: the codes of an entry, only their lengths taken.  False before
// a code the steps do not hold (a length's distance code among them: the
// careful walk then takes the length again), `stop` then where the careful
// walk takes over.  Fresh: the bits loaded anew at every step, a longer
// chain from step to step but no branch on how many are left, which the
// processor mostly guesses wrong where codes run several to a step.
template <bool Fresh>
bool step(Walker& w, const Code& literals, const std::uint16_t* distanceSteps,
          const std::uint8_t* data, std::size_t end, std::size_t& stop) {
    constexpr unsigned kMask = (1u << Code::kFast) - 1;
    static_assert(kMostStep <= 57 && kLongest + 5 + Code::kDistanceFast + 13 <= 57,
                  "a load holds any step");
    if ((Fresh || w.left < kLongest) && !load(w, data, w.at(), end)) {
        stop = w.at();
        return false;
    }
    const unsigned e = literals.steps[w.v & kMask];
    if (e == 0) return longStep<Fresh>(w, literals, distanceSteps, data, end, stop);
    unsigned skip = e & kStepBits;
    if ((e & kThenDistance) != 0) {
        if (!Fresh && w.left < kMostStep && !load(w, data, w.at(), end)) {
            stop = w.at();
            return false;
        }
        const unsigned d = distanceSteps[(w.v >> skip) & kDistanceMask];
        if (d == 0) {
            stop = w.at() + (e >> kPrefixShift & kPrefixBits);
            return false;
        }
        skip += d;
    }
    w.skip(skip);
    return true;
}

// How far ahead the scout starts, and the positions it marks.
constexpr std::size_t kScoutAhead = 2048, kScoutMarks = 2 * kScoutAhead;
constexpr unsigned kScoutBackOff = 6;

}  // namespace

// Past the first window: from bit `at`, the codes the steps hold, several
// a load, only their lengths taken; stops before any code they do not hold.
// Each step waits on the last, so a scout walks the same steps from a little
// ahead, wherever that falls, its chain of loads beside the walk's.  A
// Huffman code falls into step within a few codes: once the walk lands where
// the scout landed, the scout's steps from there are the walk's, and the
// walk goes on from where the scout got to.  Its marks are stamped with the
// scout's run, so that they need no clearing.  A code of nearly one length
// (noise) falls into step rarely: each scout that fails doubles the walk
// before the next, up to kScoutBackOff runs; after one that failed, the
// walk keeps its loaded bits from step to step, its own chain shortest.
std::size_t DeflateCheck::lengthsOnly(const std::uint8_t* data, std::size_t at,
                                      std::size_t end) {
    if (literals_->likely[0] != 0) return walkPairs(data, at, end);
    return scoutFailures_ != 0 ? walkLengths<false>(data, at, end)
                               : walkLengths<true>(data, at, end);
}

template <bool Fresh>
std::size_t DeflateCheck::walkLengths(const std::uint8_t* data, std::size_t at,
                                      std::size_t end) {
    const Code& literalCode = *literals_;
    const std::uint16_t* distanceSteps = distances_->steps;
    Walker walk{}, scout{};
    std::size_t stop = at;
    if (!load(walk, data, at, end)) return at;
    if (!marks_) marks_.reset(new std::uint8_t[kScoutMarks]());
    std::uint8_t* marks = marks_.get();
    std::size_t scoutFrom = 0, nextScout = at;
    bool scouting = false, scoutMoving = false;
    for (;;) {
        if (!step<Fresh>(walk, literalCode, distanceSteps, data, end, stop)) return stop;
        const std::size_t here = walk.at();
        if (scouting && here >= scoutFrom) {
            const std::size_t mark = here - scoutFrom;
            if (mark < kScoutMarks && marks[mark] == run_) {
                walk = scout;  // in step: where the scout stopped, the walk stops
                scouting = false;
                scoutFailures_ = 0;
                nextScout = walk.at();
                continue;
            }
            if (here >= scout.at()) {  // past it, out of step
                scouting = false;
                scoutFailures_ = std::min(scoutFailures_ + 1, kScoutBackOff);
                nextScout = here + (kScoutAhead << scoutFailures_);
            }
        }
        if (!scouting) {
            if (here < nextScout) continue;
            scoutFrom = here + kScoutAhead;
            if (!load(scout, data, scoutFrom, end)) continue;
            if (++run_ == 0) {
                std::memset(marks, 0, kScoutMarks);
                run_ = 1;
            }
            marks[0] = run_;
            scouting = scoutMoving = true;
        } else if (scoutMoving) {
            std::size_t ignored;
            scoutMoving =
                step<Fresh>(scout, literalCode, distanceSteps, data, end, ignored);
            const std::size_t mark = scout.at() - scoutFrom;
            if (mark >= kScoutMarks)
                scoutMoving = false;
            else
                marks[mark] = run_;
        }
    }
}

// Past the first window, where most steps are of literals and of one of two
// lengths (noise): the step after each looked up at both places it is
// likely to start, beside the step itself, and the right one taken, two
// steps a link of the chain; any other step as walkLengths takes it.
std::size_t DeflateCheck::walkPairs(const std::uint8_t* data, std::size_t at,
                                    std::size_t end) {
    constexpr unsigned kMask = (1u << Code::kFast) - 1;
    constexpr unsigned kPairBits = 2 * Code::kFast;  // two steps of literals
    const Code& literalCode = *literals_;
    const std::uint16_t* distanceSteps = distances_->steps;
    const unsigned one = literalCode.likely[0], other = literalCode.likely[1];
    Walker walk{};
    std::size_t stop = at;
    if (!load(walk, data, at, end)) return at;
    for (;;) {
        if (walk.left < kPairBits && !load(walk, data, walk.at(), end)) return walk.at();
        const unsigned first = literalCode.steps[walk.v & kMask],
                       afterOne = literalCode.steps[(walk.v >> one) & kMask],
                       afterOther = literalCode.steps[(walk.v >> other) & kMask];
        const unsigned skip = first & kStepBits,
                       second = skip == one ? afterOne : afterOther;
        if ((skip == one || skip == other) && second != 0 &&
            ((first | second) & kThenDistance) == 0) {
            walk.skip(skip + (second & kStepBits));
            continue;
        }
        if (!step<false>(walk, literalCode, distanceSteps, data, end, stop)) return stop;
    }
}

bool DeflateCheck::feed(const std::uint8_t* data, std::size_t n) {
    if (state_ == State::Broken) return false;
    if (buffer_.empty()) buffer_.resize(kPad);
    // Drop what was walked past, then append before the padding.
    const std::size_t drop = bit_ / 8;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
    bit_ -= drop * 8;
    buffer_.insert(buffer_.end() - kPad, data, data + n);
    return run();
}

bool DeflateCheck::finish() { return state_ == State::Done; }

bool DeflateCheck::run() {
    const std::uint8_t* data = buffer_.data();
    const std::size_t end = (buffer_.size() - kPad) * 8;
    for (;;) {
        switch (state_) {
            case State::ZlibHeader:  // checked when the fast path opened
                if (end - bit_ < 16) return true;
                bit_ += 16;
                state_ = State::BlockHeader;
                break;
            case State::BlockHeader: {
                std::size_t at = bit_;
                bool more = false;
                if (!blockHeader(at, more)) {
                    state_ = State::Broken;
                    return false;
                }
                if (more) return true;
                bit_ = at;
                break;
            }
            case State::Stored: {
                const std::size_t k =
                    std::min<std::size_t>(storedLeft_, (end - bit_) / 8);
                bit_ += k * 8;
                written_ += k;
                storedLeft_ -= static_cast<std::uint32_t>(k);
                if (storedLeft_ != 0) return true;
                state_ = final_ ? State::Done : State::BlockHeader;
                break;
            }
            case State::Huffman:
                for (;;) {
                    bit_ = written_ >= kWindow ? lengthsOnly(data, bit_, end)
                                               : literals(data, bit_, end);
                    std::size_t at = bit_;
                    const int s = decode(*literals_, data, at, end);
                    if (s == kNeedMore) return true;
                    if (s < 0 || s > 285) break;
                    if (s < 256) {
                        ++written_;
                        bit_ = at;
                        continue;
                    }
                    if (s == 256) {
                        bit_ = at;
                        state_ = final_ ? State::Done : State::BlockHeader;
                        break;
                    }
                    const int li = s - 257;
                    if (at + kLengthExtra[li] > end) return true;
                    const std::uint32_t length =
                        kLengthBase[li] + take(data, at, kLengthExtra[li]);
                    const int d = decode(*distances_, data, at, end);
                    if (d == kNeedMore) return true;
                    if (d < 0 || d > 29) break;
                    if (at + kDistanceExtra[d] > end) return true;
                    const std::uint32_t distance =
                        kDistanceBase[d] + take(data, at, kDistanceExtra[d]);
                    if (distance > written_) break;
                    written_ += length;
                    bit_ = at;
                }
                if (state_ == State::Huffman) {
                    state_ = State::Broken;
                    return false;
                }
                break;
            case State::Done:
                return true;
            case State::Broken:
                return false;
        }
    }
}

// A block's header from bit `at`; `more` where the data end within it.
bool DeflateCheck::blockHeader(std::size_t& at, bool& more) {
    const std::size_t end = (buffer_.size() - kPad) * 8;
    const std::uint8_t* data = buffer_.data();
    if (end - at < 3) return more = true;
    final_ = take(data, at, 1) != 0;
    const std::uint32_t type = take(data, at, 2);
    if (type == 0) {
        at = (at + 7) / 8 * 8;
        if (end < at + 32) return more = true;
        const std::uint32_t len = take(data, at, 16), nlen = take(data, at, 16);
        if ((len ^ 0xffffu) != nlen) return false;
        storedLeft_ = len;
        state_ = State::Stored;
        return true;
    }
    if (type == 3) return false;
    if (type == 1) {
        if (!fixedLiterals_) {
            // The distance code has 32 codes, 30 and 31 never valid in a
            // stream: with only 30 it would be incomplete.
            std::uint8_t lengths[320];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + 288, 8);
            std::fill(lengths + 288, lengths + 320, 5);
            fixedLiterals_ = std::make_unique<Code>();
            fixedDistances_ = std::make_unique<Code>();
            build(*fixedLiterals_, lengths, 288, Kind::Literals);
            build(*fixedDistances_, lengths + 288, 32, Kind::Distances);
        }
        literals_ = fixedLiterals_.get();
        distances_ = fixedDistances_.get();
        state_ = State::Huffman;
        return true;
    }
    if (!dynamicHeader(at, more)) return false;
    if (!more) state_ = State::Huffman;
    return true;
}

// A dynamic block's code lengths and codes, from just after its type.
bool DeflateCheck::dynamicHeader(std::size_t& at, bool& more) {
    const std::size_t end = (buffer_.size() - kPad) * 8;
    const std::uint8_t* data = buffer_.data();
    if (end - at < 14) return more = true;
    const int literals = 257 + static_cast<int>(take(data, at, 5));
    const int distances = 1 + static_cast<int>(take(data, at, 5));
    const int codes = 4 + static_cast<int>(take(data, at, 4));
    if (literals > 286 || distances > 30) return false;
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
    if (end - at < static_cast<std::size_t>(codes) * 3) return more = true;
    std::uint8_t lengths[320] = {};
    for (int i = 0; i < codes; ++i)
        lengths[kOrder[i]] = static_cast<std::uint8_t>(take(data, at, 3));
    if (!build(lengths_, lengths, 19, Kind::Lengths)) return false;
    const int total = literals + distances;
    std::fill(lengths, lengths + 19, std::uint8_t{0});
    for (int i = 0; i < total;) {
        const int s = decode(lengths_, data, at, end);
        if (s == kNeedMore) return more = true;
        if (s < 0) return false;
        if (s < 16) {
            lengths[i++] = static_cast<std::uint8_t>(s);
            continue;
        }
        const int extra = s == 16 ? 2 : s == 17 ? 3 : 7;
        if (at + static_cast<std::size_t>(extra) > end) return more = true;
        const int repeat = (s == 16   ? 3
                            : s == 17 ? 3
                                      : 11) +
                           static_cast<int>(take(data, at, extra));
        if ((s == 16 && i == 0) || i + repeat > total) return false;
        const std::uint8_t value = s == 16 ? lengths[i - 1] : 0;
        for (int k = 0; k < repeat; ++k) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;
    literals_ = &dynamicLiterals_;
    distances_ = &dynamicDistances_;
    return build(dynamicLiterals_, lengths, literals, Kind::Literals) &&
           build(dynamicDistances_, lengths + literals, distances, Kind::Distances);
}

}  // namespace varnelo::image
