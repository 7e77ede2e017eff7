// SPDX-License-Identifier: MIT
// The heat map picture: per-pixel values through the viridis colour map
// (dark = close, bright yellow = worst), with a colour bar and its labels,
// optionally after other panels (the reference and test images).  Rows are
// produced and written one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnelo::image {

// The values drawn at the two ends of the colour map.  For a score, where
// smaller is worse, `bright` is below `dark`.
struct HeatScale {
    double dark = 0, bright = 1;
};

// NaN values are drawn magenta, outside the colour map.
void heatColour(float value, const HeatScale& scale, std::uint8_t out[3]);

struct Panel {
    std::string title;
    std::function<bool(std::uint8_t* rgb)> nextRow;  // width * 3 bytes; false: failed
};

enum class PictureStatus { Ok, PanelFailed, WriteFailed };

// values: width * height, row-major.  Small images are enlarged (whole pixels)
// so that the picture is at least about 256 pixels on its longer side; images
// wider than maxPanelWidth (0: no limit) are reduced by a whole factor, the
// panels to block means, the heat map to each block's worst value.
PictureStatus writeHeatPicture(const std::string& path, std::uint32_t width,
                               std::uint32_t height, const float* values,
                               const HeatScale& scale, std::vector<Panel>& panels,
                               std::uint32_t maxPanelWidth, std::string& why);

}  // namespace varnelo::image
