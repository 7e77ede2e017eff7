// SPDX-License-Identifier: MIT
// The overlay picture: the reference faded to light gray, full size, with
// the pixels that count (beyond the threshold, or without one the changed
// pixels) painted in the heat map's colours, so that a change is seen where
// it is.  It keeps one byte a pixel, gathered as the rows arrive: the faded
// gray above its floor in the low seven bits, whether the pixel changed in
// the high one.  Which pixels are painted, and in what colours, waits for
// the values and the heat map's scale, known once every row is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/heatmap.hpp"
#include "image/image.hpp"
#include "options.hpp"

namespace varnelo::diff {

// The gray a colour fades to: its luma, mixed toward white.
std::uint8_t fadedGray(const std::uint8_t rgb[3]);

class Overlay {
public:
    Overlay(const Options& o, const image::Header& reference, const image::Header& test);
    // False with `why` set when there is no memory for it.
    bool reserve(std::string& why);
    // The n pixels from pixel `at` on (row-major) of both images; disjoint
    // runs may be added from several threads at once.
    void add(std::size_t at, std::size_t n, const std::uint8_t* reference,
             const std::uint8_t* test);
    // values: every pixel's.  `shrink` > 1 reduces it by that whole factor
    // as the side-by-side panels are reduced: each block shows its worst
    // painted pixel, or else the mean of its grays.
    bool write(const std::string& path, const float* values,
               const image::HeatScale& scale, std::string& why,
               std::uint32_t shrink = 1) const;

private:
    // Whether pixel i (of value v) is drawn in the heat map's colours.
    bool painted(std::size_t i, float v) const;
    std::uint32_t width_, height_;
    image::Model reference_;
    std::size_t referenceBytes_, testBytes_;
    std::optional<double> threshold_;
    bool largerIsWorse_;
    std::unique_ptr<std::uint8_t[]> shades_;
};

}  // namespace varnelo::diff
