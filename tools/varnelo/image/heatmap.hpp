// SPDX-License-Identifier: MIT
// The heat map picture: per-pixel values through the viridis colour map
// (dark = close, bright yellow = worst), with a colour bar and its labels,
// optionally after other panels (the reference and test images, gathered as
// they are read).  Rows are produced and written one at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace varnelo::image {

// The values drawn at the two ends of the colour map.  For a score, where
// smaller is worse, `bright` is below `dark`.
struct HeatScale {
    double dark = 0, bright = 1;
};

// A pixel left out of the comparison: a quiet NaN of its own, which no
// arithmetic gives, so that every statistic passes over it as over any NaN
// while the pictures draw it hatched.
constexpr std::uint32_t kLeftOutBits = 0x7fc1ea5eu;
inline float leftOutValue() {
    float v;
    std::memcpy(&v, &kLeftOutBits, 4);
    return v;
}
inline bool isLeftOut(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits == kLeftOutBits;
}

// A pixel left out, at (x, y) of a picture: diagonal stripes of gray on
// dark gray, `stripe` pixels wide, apart from every colour the map draws.
void hatch(std::uint32_t x, std::uint32_t y, std::uint32_t stripe, std::uint8_t out[3]);

// NaN values are drawn magenta, outside the colour map.
void heatColour(float value, const HeatScale& scale, std::uint8_t out[3]);

// The whole factor by which images wider than maxPanelWidth (0: no limit)
// are reduced.
std::uint32_t panelShrink(std::uint32_t width, std::uint32_t maxPanelWidth);

// An image as a panel shows it, taken in row by row: reduced by `shrink` to
// the means of shrink x shrink blocks, so that it holds 3 bytes for each
// pixel it shows, never more than the rows given so far.
class Panel {
public:
    Panel(std::string title, std::uint32_t width, std::uint32_t height,
          std::uint32_t shrink);
    void addRow(const std::uint8_t* rgb);  // width * 3 bytes
    const std::string& title() const { return title_; }
    std::uint32_t columns() const { return columns_; }  // of the reduced image
    std::uint32_t rows() const { return (height_ + shrink_ - 1) / shrink_; }
    // Row y of the reduced image: (width / shrink, rounded up) * 3 bytes.
    const std::uint8_t* row(std::uint32_t y) const {
        return &pixels_[std::size_t{y} * columns_ * 3];
    }

private:
    std::string title_;
    std::uint32_t width_, height_, shrink_, columns_, rowsIn_ = 0;
    std::vector<std::uint32_t> sums_;  // of the block row being gathered
    std::vector<std::uint8_t> pixels_;
};

// values: width * height, row-major.  Small images are enlarged (whole pixels)
// so that the picture is at least about 256 pixels on its longer side; images
// wider than maxPanelWidth (0: no limit) are reduced by a whole factor, the
// heat map to each block's worst value.  The panels were made with
// panelShrink(width, maxPanelWidth) from every row.  False with `why` set
// when the picture could not be written.
bool writeHeatPicture(const std::string& path, std::uint32_t width, std::uint32_t height,
                      const float* values, const HeatScale& scale,
                      const std::vector<Panel>& panels, std::uint32_t maxPanelWidth,
                      std::string& why);

// A panel alone, at its reduced size, once every row is in.
bool writePanel(const std::string& path, const Panel& panel, std::string& why);

// The heat map alone, without title or colour bar, reduced by `shrink` as a
// panel of the same image is, each pixel its block's worst value.
bool writeHeatImage(const std::string& path, std::uint32_t width, std::uint32_t height,
                    const float* values, const HeatScale& scale, std::uint32_t shrink,
                    std::string& why);

}  // namespace varnelo::image
