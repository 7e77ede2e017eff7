// SPDX-License-Identifier: MIT
// Where the images differ: how many pixels changed (their bytes differ) and
// the box around the pixels that count, those beyond the threshold or,
// without one, the changed ones.  A count and a box are the same however the
// rows are split among counters and in whatever order they are taken in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace varnelo::diff {

// A distance above the limit, a score below it.
inline bool beyond(double value, double limit, bool largerIsWorse) {
    return largerIsWorse ? value > limit : value < limit;
}

// Whether pixel x of two rows differs: its bytes, or any pixel when one image
// is RGB and the other CMYK, whose bytes mean different things.
inline bool changedAt(const std::uint8_t* reference, std::size_t referenceBytes,
                      const std::uint8_t* test, std::size_t testBytes, std::size_t x) {
    return referenceBytes != testBytes ||
           std::memcmp(reference + x * referenceBytes, test + x * testBytes,
                       referenceBytes) != 0;
}

struct Box {
    std::uint32_t x, y, width, height;
};

class Changes {
public:
    Changes(std::optional<double> threshold, bool largerIsWorse)
        : threshold_(threshold), largerIsWorse_(largerIsWorse) {}
    // One row of values and the pixels they came from, with the count of
    // its values beyond the threshold (a row without any is passed over).
    void addRow(const float* values, std::uint32_t y, std::uint32_t width,
                const std::uint8_t* reference, std::size_t referenceBytes,
                const std::uint8_t* test, std::size_t testBytes, std::uint64_t beyond);
    // Takes in the rows of `part` and empties it.
    void absorb(Changes& part);
    std::uint64_t changed() const { return changed_; }
    // Empty when no pixel counts.
    std::optional<Box> bounds() const;

private:
    void include(std::uint32_t y, std::uint32_t left, std::uint32_t right);
    std::optional<double> threshold_;
    bool largerIsWorse_;
    std::uint64_t changed_ = 0;
    // Inclusive; left_ > right_ while no pixel counts.
    std::uint32_t left_ = UINT32_MAX, right_ = 0, top_ = UINT32_MAX, bottom_ = 0;
};

}  // namespace varnelo::diff
