// SPDX-License-Identifier: MIT
#include "heatmap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "font.hpp"
#include "png_writer.hpp"
#include "pool.hpp"
#include "viridis.hpp"

namespace varnelo::image {
namespace {

constexpr std::uint8_t kWhite = 255;
// Rows drawn ahead of the encoder at a time: a few megabytes, at least a row.
constexpr std::size_t kDrawnBytes = std::size_t{1} << 22;

// A block of RGB pixels to draw the titles and the colour bar's labels into.
struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Bitmap(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), rgb(std::size_t{w} * h * 3, kWhite) {}
    void set(std::uint32_t x, std::uint32_t y, const std::uint8_t c[3]) {
        if (x >= width || y >= height) return;
        std::memcpy(&rgb[(std::size_t{y} * width + x) * 3], c, 3);
    }
    void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
              const std::uint8_t c[3]) {
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i) set(x + i, y + j, c);
    }
    void text(std::uint32_t x, std::uint32_t y, const std::string& s,
              std::uint32_t scale) {
        static const std::uint8_t ink[3] = {32, 32, 32};
        for (char ch : s) {
            if (const std::uint8_t* g = glyph(ch))
                for (int r = 0; r < kGlyphHeight; ++r)
                    for (int c = 0; c < kGlyphWidth; ++c)
                        if (g[r] & (0x10 >> c))
                            fill(x + static_cast<std::uint32_t>(c) * scale,
                                 y + static_cast<std::uint32_t>(r) * scale, scale, scale,
                                 ink);
            x += (kGlyphWidth + 1) * scale;
        }
    }
};

std::uint32_t textWidth(const std::string& s, std::uint32_t scale) {
    return static_cast<std::uint32_t>(s.size()) * (kGlyphWidth + 1) * scale;
}

std::string label(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v == 0 ? 0.0 : v);  // no "-0"
    return buf;
}

// One row of the reduced heat map: each pixel the worst value of its
// block, so that a single bad pixel still shows; hatched when the whole
// block is left out.
void shrunkHeatRow(std::uint32_t y, std::uint32_t shrink, std::uint32_t width,
                   std::uint32_t height, std::uint32_t columns, const float* values,
                   const HeatScale& scale, std::uint32_t stripe, std::uint8_t* out) {
    const bool largerIsWorse = scale.bright > scale.dark;
    const std::uint32_t y0 = y * shrink, y1 = std::min(height, y0 + shrink);
    for (std::uint32_t x = 0; x < columns; ++x) {
        float worst = NAN;
        bool shown = false;
        const std::uint32_t x0 = x * shrink, x1 = std::min(width, x0 + shrink);
        for (std::uint32_t iy = y0; iy < y1; ++iy)
            for (std::uint32_t ix = x0; ix < x1; ++ix) {
                const float v = values[std::size_t{iy} * width + ix];
                if (isLeftOut(v)) continue;
                if (worst != worst || (largerIsWorse ? v > worst : v < worst)) worst = v;
                shown = true;
            }
        if (shown)
            heatColour(worst, scale, out + std::size_t{x} * 3);
        else
            hatch(x, y, stripe, out + std::size_t{x} * 3);
    }
}

}  // namespace

void hatch(std::uint32_t x, std::uint32_t y, std::uint32_t stripe, std::uint8_t out[3]) {
    const std::uint8_t shade = (x + y) / stripe % 2 ? 150 : 80;
    out[0] = out[1] = out[2] = shade;
}

void heatColour(float value, const HeatScale& scale, std::uint8_t out[3]) {
    if (std::isnan(value)) {
        out[0] = 255, out[1] = 0, out[2] = 255;
        return;
    }
    double t = (static_cast<double>(value) - scale.dark) / (scale.bright - scale.dark);
    t = std::clamp(t, 0.0, 1.0);
    std::memcpy(out, kViridis[static_cast<int>(std::lround(t * 255))], 3);
}

std::uint32_t panelShrink(std::uint32_t width, std::uint32_t maxPanelWidth) {
    return maxPanelWidth != 0 && width > maxPanelWidth
               ? (width + maxPanelWidth - 1) / maxPanelWidth
               : 1;
}

Panel::Panel(std::string title, std::uint32_t width, std::uint32_t height,
             std::uint32_t shrink)
    : title_(std::move(title)),
      width_(width),
      height_(height),
      shrink_(shrink),
      columns_((width + shrink - 1) / shrink),
      sums_(std::size_t{columns_} * 3) {
    // Reserved, not touched: the pages come as the rows do.
    pixels_.reserve(std::size_t{columns_} * ((height + shrink - 1) / shrink) * 3);
}

void Panel::addRow(const std::uint8_t* rgb) {
    if (shrink_ == 1) {
        pixels_.insert(pixels_.end(), rgb, rgb + std::size_t{width_} * 3);
        return;
    }
    for (std::uint32_t x = 0; x < width_; ++x)
        for (std::size_t c = 0; c < 3; ++c)
            sums_[(x / shrink_) * 3 + c] += rgb[std::size_t{x} * 3 + c];
    ++rowsIn_;
    if (rowsIn_ % shrink_ != 0 && rowsIn_ != height_) return;
    const std::uint32_t rows = (rowsIn_ - 1) % shrink_ + 1;
    for (std::uint32_t x = 0; x < columns_; ++x) {
        const std::uint32_t n =
            (std::min(width_, (x + 1) * shrink_) - x * shrink_) * rows;
        for (std::size_t c = 0; c < 3; ++c)
            pixels_.push_back(
                static_cast<std::uint8_t>((sums_[std::size_t{x} * 3 + c] + n / 2) / n));
    }
    std::fill(sums_.begin(), sums_.end(), 0u);
}

bool writeHeatPicture(const std::string& path, std::uint32_t width, std::uint32_t height,
                      const float* values, const HeatScale& scale,
                      const std::vector<Panel>& panels, std::uint32_t maxPanelWidth,
                      std::string& why) {
    // Enlargement of small images, and sizes in proportion to the picture.
    const std::uint32_t longer = std::max(width, height);
    const std::uint32_t zoom = std::max(1u, std::min(256u / longer, 4096u / width));
    const std::uint32_t shrink = panelShrink(width, maxPanelWidth);
    const std::uint32_t w = shrink > 1 ? (width + shrink - 1) / shrink : width * zoom;
    const std::uint32_t h = shrink > 1 ? (height + shrink - 1) / shrink : height * zoom;
    const std::uint32_t font = std::max(2u, h / 240);
    const std::uint32_t pad = 6 * font;
    const std::uint32_t titleHeight = (kGlyphHeight + 4) * font;
    const std::uint32_t barWidth = 6 * font, tick = 2 * font;
    const std::uint32_t stripe = 2 * font;

    constexpr int kTicks = 5;
    std::string labels[kTicks];
    std::uint32_t labelWidth = 0;
    for (int i = 0; i < kTicks; ++i) {
        labels[i] = label(scale.dark + (scale.bright - scale.dark) * i / (kTicks - 1));
        labelWidth = std::max(labelWidth, textWidth(labels[i], font));
    }

    const std::uint32_t top = pad + titleHeight;
    const std::uint32_t panelCount = static_cast<std::uint32_t>(panels.size()) + 1;
    const std::uint32_t barX = pad + panelCount * (w + pad);
    const std::uint32_t canvasWidth =
        barX + barWidth + tick + 3 * font + labelWidth + pad;
    const std::uint32_t canvasHeight = top + h + pad;

    // The titles above the panels, and the strip of the colour bar with its
    // ticks and labels: drawn once, copied into the rows as they go out.
    // Each title in a bitmap of its own size, so that a very wide picture
    // costs no more than its rows.
    std::vector<std::pair<std::uint32_t, Bitmap> > titles;
    for (std::uint32_t p = 0; p < panelCount; ++p) {
        const std::string title = p < panels.size() ? panels[p].title() : "heat map";
        const std::uint32_t tw = textWidth(title, font);
        titles.emplace_back(pad + p * (w + pad) + (w > tw ? (w - tw) / 2 : 0),
                            Bitmap(tw, top));
        titles.back().second.text(0, pad, title, font);
    }
    const std::uint32_t stripWidth = canvasWidth - barX;
    Bitmap strip(stripWidth, canvasHeight);
    for (std::uint32_t y = 0; y < h; ++y) {
        const double t = h > 1 ? 1.0 - static_cast<double>(y) / (h - 1) : 1.0;
        strip.fill(0, top + y, barWidth, 1,
                   kViridis[static_cast<int>(std::lround(t * 255))]);
    }
    static const std::uint8_t line[3] = {32, 32, 32};
    for (int i = 0; i < kTicks; ++i) {
        const std::uint32_t y =
            top + (h - 1) - (h - 1) * static_cast<std::uint32_t>(i) / (kTicks - 1);
        const std::uint32_t ty = y >= font / 2 ? y - font / 2 : 0;
        strip.fill(barWidth, ty, tick, font, line);
        const std::uint32_t glyphTop = y + font / 2 >= kGlyphHeight * font / 2
                                           ? y + font / 2 - kGlyphHeight * font / 2
                                           : 0;
        strip.text(barWidth + tick + 3 * font, glyphTop, labels[i], font);
    }

    PngWriter out;
    if (!out.open(path, canvasWidth, canvasHeight)) {
        why = out.error();
        return false;
    }
    auto draw = [&](std::uint32_t y, std::uint8_t* row) {
        std::memset(row, kWhite, std::size_t{barX} * 3);
        // A title's ink over what is there: titles may overlap, and the
        // colour bar's strip covers them.
        for (const auto& [x, title] : titles)
            for (std::uint32_t i = 0; y < top && i < title.width && x + i < barX; ++i) {
                const std::uint8_t* c =
                    &title.rgb[(std::size_t{y} * title.width + i) * 3];
                if (c[0] != kWhite || c[1] != kWhite || c[2] != kWhite)
                    std::memcpy(&row[(std::size_t{x} + i) * 3], c, 3);
            }
        std::memcpy(&row[std::size_t{barX} * 3],
                    &strip.rgb[std::size_t{y} * stripWidth * 3],
                    std::size_t{stripWidth} * 3);
        if (y >= top && y < top + h) {
            // Reduced, a panel row is shown as it is; enlarged, each pixel
            // `zoom` times.
            const std::uint32_t iy = (y - top) / (shrink > 1 ? 1 : zoom);
            const std::uint32_t repeat = shrink > 1 ? 1 : zoom;
            for (std::size_t p = 0; p < panels.size(); ++p) {
                const std::uint8_t* source = panels[p].row(iy);
                std::uint8_t* dst = &row[(pad + p * (w + pad)) * 3];
                for (std::uint32_t x = 0; x < w; ++x)
                    std::memcpy(dst + std::size_t{x} * 3, &source[(x / repeat) * 3], 3);
            }
            std::uint8_t* dst = &row[(pad + panels.size() * (w + pad)) * 3];
            if (shrink > 1) {
                shrunkHeatRow(y - top, shrink, width, height, w, values, scale, stripe,
                              dst);
            } else {
                const float* v = values + std::size_t{iy} * width;
                for (std::uint32_t x = 0; x < w; ++x) {
                    if (isLeftOut(v[x / zoom]))
                        hatch(x, y - top, stripe, dst + std::size_t{x} * 3);
                    else
                        heatColour(v[x / zoom], scale, dst + std::size_t{x} * 3);
                }
            }
        }
    };
    // Rows drawn a batch at a time on the pool, then encoded in order.
    const std::size_t rowBytes = std::size_t{canvasWidth} * 3;
    const std::uint32_t batch = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kDrawnBytes / rowBytes, 1, canvasHeight));
    std::vector<std::uint8_t> rows(batch * rowBytes);
    for (std::uint32_t y0 = 0; y0 < canvasHeight; y0 += batch) {
        const std::uint32_t n = std::min(batch, canvasHeight - y0);
        Pool::instance().forEach(n, [&](std::size_t i) {
            draw(y0 + static_cast<std::uint32_t>(i), &rows[i * rowBytes]);
        });
        for (std::uint32_t i = 0; i < n; ++i)
            if (!out.writeRow(&rows[i * rowBytes])) {
                why = out.error();
                return false;
            }
    }
    if (!out.finish()) {
        why = out.error();
        return false;
    }
    return true;
}

namespace {

// Writes `rows` rows of `width` pixels, each made by `fill`.
template <typename Fill>
bool writeRows(const std::string& path, std::uint32_t width, std::uint32_t rows,
               Fill fill, std::string& why) {
    PngWriter out;
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    bool ok = out.open(path, width, rows);
    for (std::uint32_t y = 0; ok && y < rows; ++y) ok = out.writeRow(fill(y, row.data()));
    if (ok) ok = out.finish();
    if (!ok) why = out.error();
    return ok;
}

}  // namespace

bool writePanel(const std::string& path, const Panel& panel, std::string& why) {
    return writeRows(
        path, panel.columns(), panel.rows(),
        [&](std::uint32_t y, std::uint8_t*) { return panel.row(y); }, why);
}

bool writeHeatImage(const std::string& path, std::uint32_t width, std::uint32_t height,
                    const float* values, const HeatScale& scale, std::uint32_t shrink,
                    std::string& why) {
    const std::uint32_t columns = (width + shrink - 1) / shrink;
    return writeRows(
        path, columns, (height + shrink - 1) / shrink,
        [&](std::uint32_t y, std::uint8_t* row) {
            // Pixels left out in stripes 4 pixels wide.
            shrunkHeatRow(y, shrink, width, height, columns, values, scale, 4, row);
            return row;
        },
        why);
}

}  // namespace varnelo::image
