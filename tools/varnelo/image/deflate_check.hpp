// SPDX-License-Identifier: MIT
// Walks a zlib stream's deflate blocks without producing their output, to
// tell whether zlib would take it: the faster inflater takes streams that
// zlib refuses (incomplete Huffman codes), and a stream zlib refuses must be
// refused.  Strict where zlib is lenient is harmless: the stream then goes
// to libpng.  Checked: block types, stored lengths, the symbol counts, every
// code complete (a distance code may be empty or one code of one bit, as
// zlib allows; a literal/length code one code of one bit), repeats, the end
// of block code, every code used defined, and distances within the output.
// Past the first window of output no distance can reach before the start,
// and only the lengths of codes matter: the walk then takes several codes a
// lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varnelo::image {

class DeflateCheck {
public:
    // The next bytes of the zlib stream, its two-byte header first.  False
    // once the stream is one zlib might refuse.
    bool feed(const std::uint8_t* data, std::size_t n);
    // After the last byte: true when the final block ended, all of it valid.
    bool finish();

    // A canonical Huffman code: codes of up to `bits` bits looked up at once
    // (kFast for literals and lengths, kDistanceFast for distances, 7, all
    // of them, for code lengths), longer ones decoded length by length.
    // `steps`, for the literal/length and distance codes: what the walk past
    // the first window skips at once from kFast and kDistanceFast bits (its
    // layout in deflate_check.cpp), 0 where it cannot.  Distance codes
    // longer than their table are rare, and a smaller table is quicker built.
    struct Code {
        static constexpr int kFast = 12, kDistanceFast = 9;
        std::uint16_t fast[1 << kFast];  // symbol << 4 | length, 0 for none
        std::uint16_t steps[1 << kFast];
        std::uint16_t count[16];     // codes of each length
        std::uint16_t symbols[320];  // by code
        int bits = kFast;
        int first = 0, index = 0;  // canonical state after `bits` bits
        // For literals and lengths: the bits of the two likeliest steps of
        // literals alone, where they come often enough that the walk looks
        // up the step after each beside the step itself; else zeros.
        unsigned likely[2] = {};
    };

private:
    enum class State { ZlibHeader, BlockHeader, Stored, Huffman, Done, Broken };
    bool run();
    std::size_t literals(const std::uint8_t* data, std::size_t at, std::size_t end);
    std::size_t lengthsOnly(const std::uint8_t* data, std::size_t at, std::size_t end);
    template <bool Fresh>
    std::size_t walkLengths(const std::uint8_t* data, std::size_t at, std::size_t end);
    std::size_t walkPairs(const std::uint8_t* data, std::size_t at, std::size_t end);
    bool blockHeader(std::size_t& at, bool& more);
    bool dynamicHeader(std::size_t& at, bool& more);

    std::vector<std::uint8_t> buffer_;  // the bytes not yet walked past
    std::size_t bit_ = 0;               // position in buffer_
    State state_ = State::ZlibHeader;
    bool final_ = false;
    std::uint32_t storedLeft_ = 0;
    std::uint64_t written_ = 0;  // the output's size, counted up to a window
    Code lengths_, dynamicLiterals_, dynamicDistances_;
    std::unique_ptr<Code> fixedLiterals_,
        fixedDistances_;                        // made at the first fixed block
    const Code* literals_ = &dynamicLiterals_;  // the block's codes
    const Code* distances_ = &dynamicDistances_;
    std::unique_ptr<std::uint8_t[]> marks_;  // where the walk's scout landed, by run
    std::uint8_t run_ = 0;
    unsigned scoutFailures_ = 0;  // scouts out of step in a row
};

}  // namespace varnelo::image
