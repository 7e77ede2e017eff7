// SPDX-License-Identifier: MIT
#include "changes.hpp"

#include <algorithm>

#include "image/heatmap.hpp"

namespace varnelo::diff {
namespace {

// Each pixel read as four bytes at once, without branches: an RGB pixel
// takes the first byte of the next along and masks it off (the last pixel,
// with no next, is compared on its own).
template <std::size_t B>
std::uint32_t countChanged(const std::uint8_t* reference, const std::uint8_t* test,
                           std::uint32_t width) {
    constexpr std::uint32_t mask = B == 3 ? 0xffffffu : 0xffffffffu;
    const std::uint32_t whole = B == 3 ? width - 1 : width;
    std::uint32_t n = 0;
    for (std::uint32_t x = 0; x < whole; ++x) {
        std::uint32_t r, t;
        std::memcpy(&r, reference + std::size_t{x} * B, 4);
        std::memcpy(&t, test + std::size_t{x} * B, 4);
        n += ((r ^ t) & mask) != 0;
    }
    if (whole < width) n += changedAt(reference, B, test, B, whole);
    return n;
}

}  // namespace

void Changes::addRow(const float* values, std::uint32_t y, std::uint32_t width,
                     const std::uint8_t* reference, std::size_t referenceBytes,
                     const std::uint8_t* test, std::size_t testBytes,
                     std::uint64_t beyondInRow) {
    std::uint32_t changed = width;
    if (referenceBytes == testBytes) {
        if (std::memcmp(reference, test, std::size_t{width} * referenceBytes) == 0)
            changed = 0;
        else
            changed = referenceBytes == 3 ? countChanged<3>(reference, test, width)
                                          : countChanged<4>(reference, test, width);
    }
    // Pixels left out of the comparison have not changed either.
    for (std::uint32_t x = 0; changed != 0 && x < width; ++x)
        changed -= image::isLeftOut(values[x]) &&
                   changedAt(reference, referenceBytes, test, testBytes, x);
    changed_ += changed;
    // The first and the last pixel that count, looked for from either end.
    auto counts = [&](std::uint32_t x) {
        return threshold_
                   ? beyond(static_cast<double>(values[x]), *threshold_, largerIsWorse_)
                   : !image::isLeftOut(values[x]) &&
                         changedAt(reference, referenceBytes, test, testBytes, x);
    };
    if ((threshold_ ? beyondInRow : changed) == 0) return;
    std::uint32_t left = 0;
    while (left < width && !counts(left)) ++left;
    if (left == width) return;
    std::uint32_t right = width - 1;
    while (!counts(right)) --right;
    include(y, left, right);
}

void Changes::include(std::uint32_t y, std::uint32_t left, std::uint32_t right) {
    left_ = std::min(left_, left);
    right_ = std::max(right_, right);
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
}

void Changes::absorb(Changes& part) {
    changed_ += part.changed_;
    if (part.left_ <= part.right_) {
        include(part.top_, part.left_, part.right_);
        include(part.bottom_, part.left_, part.right_);
    }
    part.changed_ = 0;
    part.left_ = part.top_ = UINT32_MAX;
    part.right_ = part.bottom_ = 0;
}

std::optional<Box> Changes::bounds() const {
    if (left_ > right_) return std::nullopt;
    return Box{left_, top_, right_ - left_ + 1, bottom_ - top_ + 1};
}

}  // namespace varnelo::diff
