// SPDX-License-Identifier: MIT
#include "overlay.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "changes.hpp"
#include "image/png_writer.hpp"

namespace varnelo::diff {
namespace {

// The darkest faded gray: dark enough that text stays legible, light enough
// that every heat colour, bright yellow too, stands out.
constexpr unsigned kFloor = 140;
constexpr unsigned kChanged = 0x80;
constexpr std::uint32_t kStripe = 4;  // of the hatching of pixels left out
static_assert(255 - kFloor < kChanged, "a faded gray fits in seven bits");

}  // namespace

std::uint8_t fadedGray(const std::uint8_t rgb[3]) {
    const unsigned luma = (77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2] + 128u) >> 8;
    return static_cast<std::uint8_t>((kFloor * 255u + luma * (255u - kFloor) + 127u) /
                                     255u);
}

Overlay::Overlay(const Options& o, const image::Header& reference,
                 const image::Header& test)
    : width_(reference.width),
      height_(reference.height),
      reference_(reference.model),
      referenceBytes_(image::bytesPerPixel(reference.model)),
      testBytes_(image::bytesPerPixel(test.model)),
      threshold_(o.threshold),
      largerIsWorse_(!o.measure->largerIsBetter) {}

bool Overlay::reserve(std::string& why) {
    const std::size_t pixels = std::size_t{width_} * height_;
    // Not touched until written: the pages come as the rows do.
    shades_.reset(new (std::nothrow) std::uint8_t[pixels]);
    if (!shades_)
        why =
            "not enough memory for the overlay of " + std::to_string(pixels) + " pixels";
    return shades_ != nullptr;
}

void Overlay::add(std::size_t at, std::size_t n, const std::uint8_t* reference,
                  const std::uint8_t* test) {
    std::uint8_t* out = shades_.get() + at;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t rgb[3];
        const std::uint8_t* p = reference + i * referenceBytes_;
        if (reference_ == image::Model::Cmyk)
            image::plainRgb(p, rgb);
        else
            std::memcpy(rgb, p, 3);
        const bool changed = changedAt(reference, referenceBytes_, test, testBytes_, i);
        out[i] = static_cast<std::uint8_t>((fadedGray(rgb) - kFloor) |
                                           (changed ? kChanged : 0));
    }
}

bool Overlay::painted(std::size_t i, float v) const {
    return threshold_ ? beyond(static_cast<double>(v), *threshold_, largerIsWorse_)
                      : (shades_[i] & kChanged) != 0;
}

bool Overlay::write(const std::string& path, const float* values,
                    const image::HeatScale& scale, std::string& why,
                    std::uint32_t shrink) const {
    const std::uint32_t columns = (width_ + shrink - 1) / shrink,
                        rows = (height_ + shrink - 1) / shrink;
    image::PngWriter out;
    bool written = out.open(path, columns, rows);
    std::vector<std::uint8_t> row(std::size_t{columns} * 3);
    // Of each block of the row being drawn: its worst painted value (a NaN
    // one first: a pixel that could not be measured), and its grays.
    struct Block {
        bool painted;
        float worst;
        std::uint32_t grays, sum;
    };
    std::vector<Block> blocks(columns);
    for (std::uint32_t by = 0; written && by < rows; ++by) {
        std::fill(blocks.begin(), blocks.end(), Block{false, 0, 0, 0});
        for (std::uint32_t y = by * shrink; y < std::min(height_, (by + 1) * shrink);
             ++y) {
            const std::size_t first = std::size_t{y} * width_;
            for (std::uint32_t x = 0; x < width_; ++x) {
                const float v = values[first + x];
                if (image::isLeftOut(v)) continue;
                Block& b = blocks[x / shrink];
                if (painted(first + x, v)) {
                    if (!b.painted || v != v ||
                        (b.worst == b.worst &&
                         (largerIsWorse_ ? v > b.worst : v < b.worst)))
                        b.worst = v;
                    b.painted = true;
                } else {
                    ++b.grays;
                    b.sum += kFloor + (shades_[first + x] & (kChanged - 1));
                }
            }
        }
        for (std::uint32_t x = 0; x < columns; ++x) {
            const Block& b = blocks[x];
            std::uint8_t* px = &row[std::size_t{x} * 3];
            if (b.painted)
                image::heatColour(b.worst, scale, px);
            else if (b.grays != 0)
                std::memset(px, static_cast<int>((b.sum + b.grays / 2) / b.grays), 3);
            else
                image::hatch(x, by, kStripe, px);
        }
        written = out.writeRow(row.data());
    }
    written = written && out.finish();
    if (!written) why = out.error();
    return written;
}

}  // namespace varnelo::diff
