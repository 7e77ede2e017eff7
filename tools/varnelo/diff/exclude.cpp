// SPDX-License-Identifier: MIT
#include "exclude.hpp"

#include <algorithm>
#include <cstring>

#include "image/heatmap.hpp"
#include "text.hpp"

namespace varnelo::diff {

bool checkRegions(const Options& o, std::uint32_t width, std::uint32_t height,
                  std::string& why) {
    for (const Region& r : o.ignore)
        if (r.x >= width || r.y >= height) {
            why = cat("--ignore ", std::to_string(r.x), ",", std::to_string(r.y), ",",
                      std::to_string(r.width), ",", std::to_string(r.height),
                      " lies wholly outside the images (", std::to_string(width), " x ",
                      std::to_string(height), ")");
            return false;
        }
    return true;
}

Exclusion::Exclusion(const Options& o, const image::Header& reference,
                     const image::Header& test, image::Model mask)
    : width_(reference.width),
      height_(reference.height),
      models_{reference.model, test.model},
      mask_(mask),
      masked_(!o.mask.empty()),
      antialiasing_(o.antialiasing) {
    for (const Region& r : o.ignore)
        regions_.push_back(
            {r.x, r.y,
             static_cast<std::uint32_t>(std::min<std::uint64_t>(width_ - r.x, r.width)),
             static_cast<std::uint32_t>(
                 std::min<std::uint64_t>(height_ - r.y, r.height))});
}

void Exclusion::arrive(std::uint32_t y, std::uint32_t rows, const std::uint8_t* reference,
                       const std::uint8_t* test, const std::uint8_t* mask) {
    y_ = y;
    rows_ = rows;
    band_[0] = reference;
    band_[1] = test;
    maskBand_ = mask;
    if (!antialiasing_) {
        ready_ = y + rows;
        counted_ = y;
        return;
    }
    // A row is judged once the two rows after it are here, or it is near the end.
    ready_ = y + rows == height_ ? height_ : std::max(y + rows, 2u) - 2;
    const std::size_t stride = std::size_t{width_} * 3;
    for (int i = 0; i < 2; ++i) {
        RgbRows& seen = seen_[i];
        const std::uint32_t before = static_cast<std::uint32_t>(
            before_[i].size() / std::max<std::size_t>(1, stride));
        seen.first = y - before;
        seen.rows.clear();
        for (std::uint32_t k = 0; k < before; ++k)
            seen.rows.push_back(before_[i].data() + k * stride);
        const std::uint8_t* band = band_[i];
        if (models_[i] == image::Model::Cmyk) {
            converted_[i].resize(rows * stride);
            for (std::size_t p = 0; p < std::size_t{rows} * width_; ++p)
                image::plainRgb(band + p * 4, &converted_[i][p * 3]);
            band = converted_[i].data();
        }
        for (std::uint32_t r = 0; r < rows; ++r) seen.rows.push_back(band + r * stride);
    }
}

const std::uint8_t* Exclusion::rawRow(int i, std::uint32_t r) const {
    const std::size_t stride = std::size_t{width_} * image::bytesPerPixel(models_[i]);
    return r >= y_ ? band_[i] + (r - y_) * stride
                   : held_[i].data() + (r - counted_) * stride;
}

void Exclusion::ignore(std::uint32_t from, std::uint32_t to, float* values) {
    const float leftOut = image::leftOutValue();
    const std::size_t maskBytes = image::bytesPerPixel(mask_);
    std::uint64_t n = 0;
    for (std::uint32_t y = from; y < to; ++y) {
        float* row = values + std::size_t{y} * width_;
        for (const Region& r : regions_) {
            if (y < r.y || y - r.y >= r.height) continue;
            for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                if (!image::isLeftOut(row[x])) row[x] = leftOut, ++n;
        }
        if (!masked_) continue;
        const std::uint8_t* m = maskBand_ + std::size_t{y - y_} * width_ * maskBytes;
        for (std::uint32_t x = 0; x < width_; ++x, m += maskBytes) {
            std::uint8_t rgb[3] = {m[0], m[1], m[2]};
            if (mask_ == image::Model::Cmyk) image::plainRgb(m, rgb);
            if ((rgb[0] | rgb[1] | rgb[2]) == 0 && !image::isLeftOut(row[x]))
                row[x] = leftOut, ++n;
        }
    }
    ignored += n;
}

void Exclusion::judge(std::uint32_t from, std::uint32_t to, float* values) {
    if (!antialiasing_) return;
    // Anti-aliasing only beside a pixel in a flat area of both images: known
    // once asked for (0 not yet, 1 no, 2 yes), it spares the detector most
    // pixels of a photograph.
    const std::uint32_t top = from > 0 ? from - 1 : 0, bottom = std::min(height_, to + 1);
    std::vector<std::uint8_t> flat(std::size_t{bottom - top} * width_);
    auto besideFlat = [&](std::uint32_t x, std::uint32_t y) {
        for (std::uint32_t ny = y > 0 ? y - 1 : 0; ny <= y + 1 && ny < height_; ++ny)
            for (std::uint32_t nx = x > 0 ? x - 1 : 0; nx <= x + 1 && nx < width_; ++nx) {
                std::uint8_t& known = flat[std::size_t{ny - top} * width_ + nx];
                if (known == 0)
                    known = inFlatArea(seen_[0], nx, ny, width_, height_) &&
                                    inFlatArea(seen_[1], nx, ny, width_, height_)
                                ? 2
                                : 1;
                if (known == 2) return true;
            }
        return false;
    };
    const float leftOut = image::leftOutValue();
    std::uint64_t n = 0;
    for (std::uint32_t y = from; y < to; ++y) {
        float* row = values + std::size_t{y} * width_;
        for (std::uint32_t x = 0; x < width_; ++x) {
            if (image::isLeftOut(row[x])) continue;
            const std::uint8_t *p = seen_[0].pixel(x, y), *q = seen_[1].pixel(x, y);
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            if (besideFlat(x, y) &&
                (diff::antialiased(seen_[0], seen_[1], x, y, width_, height_) ||
                 diff::antialiased(seen_[1], seen_[0], x, y, width_, height_)))
                row[x] = leftOut, ++n;
        }
    }
    antialiased += n;
}

void Exclusion::countedTo(std::uint32_t to) {
    if (!antialiasing_) {
        counted_ = to;
        return;
    }
    const std::uint32_t end = y_ + rows_;
    const std::size_t stride = std::size_t{width_} * 3;
    for (int i = 0; i < 2; ++i) {
        const std::size_t bytes = std::size_t{width_} * image::bytesPerPixel(models_[i]);
        std::vector<std::uint8_t> held;
        held.reserve((end - to) * bytes);
        for (std::uint32_t r = to; r < end; ++r)
            held.insert(held.end(), rawRow(i, r), rawRow(i, r) + bytes);
        std::vector<std::uint8_t> before;
        for (std::uint32_t r = std::max(seen_[i].first, std::max(end, 4u) - 4); r < end;
             ++r)
            before.insert(before.end(), seen_[i].pixel(0, r),
                          seen_[i].pixel(0, r) + stride);
        held_[i].swap(held);
        before_[i].swap(before);
    }
    counted_ = to;
}

}  // namespace varnelo::diff
