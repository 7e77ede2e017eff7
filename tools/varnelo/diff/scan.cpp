// SPDX-License-Identifier: MIT
#include "scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "measure.hpp"
#include "pictures.hpp"
#include "prefetch.hpp"

namespace varnelo::diff {
namespace {

using image::Model;

// Rows as a panel shows them: RGB as it is, CMYK as the plain conversion
// (255 - c)(255 - k) / 255.
void addPanelRows(image::Panel& panel, const image::Header& h, const std::uint8_t* pixels,
                  std::uint32_t rows, std::vector<std::uint8_t>& rgb) {
    const std::size_t bytes = image::bytesPerPixel(h.model) * h.width;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = pixels + r * bytes;
        if (h.model == Model::Rgb) {
            panel.addRow(row);
            continue;
        }
        rgb.resize(std::size_t{h.width} * 3);
        for (std::uint32_t x = 0; x < h.width; ++x) {
            const std::uint8_t* s = &row[std::size_t{x} * 4];
            for (std::uint32_t k = 0; k < 3; ++k)
                rgb[std::size_t{x} * 3 + k] =
                    static_cast<std::uint8_t>((255u - s[k]) * (255u - s[3]) / 255u);
        }
        panel.addRow(rgb.data());
    }
}

}  // namespace

bool scanImages(const Options& o, image::Reader& reference, image::Reader& test,
                Scan& out, std::string& why) {
    const image::Header &rh = reference.header(), &th = test.header();
    const std::uint32_t width = rh.width, height = rh.height;
    const std::size_t pixels = std::size_t{width} * height;
    // Not touched until written: the pages come as the rows do.
    out.values.reset(new (std::nothrow) float[pixels]);
    if (!out.values) {
        why = "not enough memory for " + std::to_string(pixels) + " values";
        return false;
    }
    if (!o.sideBySide.empty() || !o.report.empty()) {
        const std::uint32_t shrink = image::panelShrink(width, kPanelWidth);
        out.panels.emplace_back("reference", width, height, shrink);
        out.panels.emplace_back("test", width, height, shrink);
    }
    const PixelMeasure measure(o, rh.model, th.model);
    const std::size_t rb = image::bytesPerPixel(rh.model),
                      tb = image::bytesPerPixel(th.model);
    // About a million pixels a band, never more rows than the image has.
    const std::uint32_t bandRows =
        std::min(height, std::max<std::uint32_t>(1, (1u << 20) / width));
    Prefetcher referenceBands(reference, bandRows, o.threads != 1),
        testBands(test, bandRows, o.threads != 1);
    std::vector<std::uint8_t> panelRow;
    for (std::uint32_t y = 0, band = 0; y < height; y += bandRows, ++band) {
        const auto asked = std::chrono::steady_clock::now();
        const std::uint8_t* a = referenceBands.get(band);
        const std::uint8_t* b = a != nullptr ? testBands.get(band) : nullptr;
        if (b == nullptr) {
            why = a == nullptr ? o.reference + ": " + reference.error()
                               : o.test + ": " + test.error();
            return false;
        }
        out.waiting +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                .count();
        const std::uint32_t rows = std::min(bandRows, height - y);
        float* values = out.values.get() + std::size_t{y} * width;
        if (!out.panels.empty()) {
            addPanelRows(out.panels[0], rh, a, rows, panelRow);
            addPanelRows(out.panels[1], th, b, rows, panelRow);
        }
        std::atomic<int> failure{VARNELO_OK};
        auto measureRows = [&](std::uint32_t from, std::uint32_t to) {
            const std::size_t at = std::size_t{from} * width;
            const int s = measure(a + at * rb, b + at * tb,
                                  std::size_t{to - from} * width, values + at);
            if (s != VARNELO_OK) failure = s;
            return s == VARNELO_OK;
        };
        if (!out.stats.addRows(values, y, rows, width, a, rb, b, tb, o.threads,
                               measureRows)) {
            why =
                std::string("the comparison failed: ") + varnelo_status_message(failure);
            return false;
        }
    }
    return true;
}

}  // namespace varnelo::diff
