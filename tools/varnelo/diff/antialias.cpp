// SPDX-License-Identifier: MIT
#include "antialias.hpp"

namespace varnelo::diff {
namespace {

// The neighbourhood of (x, y), clipped to the image.
struct Around {
    std::uint32_t x0, y0, x1, y1;
    bool edge;
    Around(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
        : x0(x > 0 ? x - 1 : 0),
          y0(y > 0 ? y - 1 : 0),
          x1(x + 1 < width ? x + 1 : x),
          y1(y + 1 < height ? y + 1 : y),
          edge(x0 == x || x1 == x || y0 == y || y1 == y) {}
};

bool same(const std::uint8_t* p, const std::uint8_t* q) {
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// Positive when q is darker than p.
double brightnessDelta(const std::uint8_t* p, const std::uint8_t* q) {
    const int dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
    return dr * 0.29889531 + dg * 0.58662247 + db * 0.11448223;
}

}  // namespace

bool inFlatArea(const RgbRows& image, std::uint32_t x, std::uint32_t y,
                std::uint32_t width, std::uint32_t height) {
    const std::uint8_t* centre = image.pixel(x, y);
    if (x > 0 && y > 0 && x + 1 < width && y + 1 < height) {
        // Inside the image: all eight counted at once, without branches.
        const std::uint8_t *up = image.pixel(x - 1, y - 1), *side = centre - 3,
                           *down = image.pixel(x - 1, y + 1);
        return same(centre, up) + same(centre, up + 3) + same(centre, up + 6) +
                   same(centre, side) + same(centre, side + 6) + same(centre, down) +
                   same(centre, down + 3) + same(centre, down + 6) >
               2;
    }
    const Around a(x, y, width, height);
    int equal = a.edge ? 1 : 0;
    for (std::uint32_t ny = a.y0; ny <= a.y1; ++ny) {
        const std::uint8_t* row = image.pixel(0, ny);
        for (std::uint32_t nx = a.x0; nx <= a.x1; ++nx)
            if ((nx != x || ny != y) && same(centre, row + std::size_t{nx} * 3) &&
                ++equal > 2)
                return true;
    }
    return false;
}

bool antialiased(const RgbRows& image, const RgbRows& other, std::uint32_t x,
                 std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    const Around a(x, y, width, height);
    const std::uint8_t* centre = image.pixel(x, y);
    int equal = a.edge ? 1 : 0;
    // The brightest neighbour has the least delta, the darkest the most;
    // column by column, of equal deltas the first found is kept.
    double least = 0, most = 0;
    std::uint32_t brightX = 0, brightY = 0, darkX = 0, darkY = 0;
    for (std::uint32_t nx = a.x0; nx <= a.x1; ++nx)
        for (std::uint32_t ny = a.y0; ny <= a.y1; ++ny) {
            if (nx == x && ny == y) continue;
            const std::uint8_t* n = image.pixel(nx, ny);
            const double delta = same(centre, n) ? 0 : brightnessDelta(centre, n);
            if (delta == 0) {
                if (++equal > 2) return false;
            } else if (delta < least) {
                least = delta, brightX = nx, brightY = ny;
            } else if (delta > most) {
                most = delta, darkX = nx, darkY = ny;
            }
        }
    if (least == 0 || most == 0) return false;
    return (inFlatArea(image, brightX, brightY, width, height) &&
            inFlatArea(other, brightX, brightY, width, height)) ||
           (inFlatArea(image, darkX, darkY, width, height) &&
            inFlatArea(other, darkX, darkY, width, height));
}

}  // namespace varnelo::diff
