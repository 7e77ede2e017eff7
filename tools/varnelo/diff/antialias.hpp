// SPDX-License-Identifier: MIT
// Anti-aliased pixels, by the anti-aliased pixel and intensity slope
// detector (V. Vysniauskas, 2009) as pixelmatch applies it, so that the two
// tools agree on which pixels those are: brightness is the luma of the YIQ
// colour space, taken of the difference between two pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace varnelo::diff {

// The rows of an image the detector may look at, RGB, 3 bytes a pixel, by
// their number in the image: `rows[0]` is row `first`.
struct RgbRows {
    std::uint32_t first = 0;
    std::vector<const std::uint8_t*> rows;
    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
        return rows[y - first] + std::size_t{x} * 3;
    }
};

// Whether pixel (x, y) has three or more neighbours of its very colour (at
// an edge, two: the edge counts as one).  Rows y - 1 to y + 1 must be there.
bool inFlatArea(const RgbRows& image, std::uint32_t x, std::uint32_t y,
                std::uint32_t width, std::uint32_t height);

// Whether pixel (x, y) of `image` is anti-aliasing: of its neighbours (fewer
// at an edge, which counts as one of its brightness) at most two have its
// brightness, some are darker and some brighter, and the darkest or the
// brightest lies in a flat area (three or more neighbours of its very colour)
// in both `image` and `other`: so never when no neighbour lies in a flat
// area of both.  Rows y - 2 to y + 2 (those in the image) must be there.
bool antialiased(const RgbRows& image, const RgbRows& other, std::uint32_t x,
                 std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace varnelo::diff
