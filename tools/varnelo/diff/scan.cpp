// SPDX-License-Identifier: MIT
#include "scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "exclude.hpp"
#include "measure.hpp"
#include "pictures.hpp"
#include "prefetch.hpp"

namespace varnelo::diff {
namespace {

using image::Model;

// Rows as a panel shows them: RGB as it is, CMYK as the plain conversion.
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
        for (std::uint32_t x = 0; x < h.width; ++x)
            image::plainRgb(&row[std::size_t{x} * 4], &rgb[std::size_t{x} * 3]);
        panel.addRow(rgb.data());
    }
}

}  // namespace

bool scanImages(const Options& o, image::Reader& reference, image::Reader& test,
                image::Reader* mask, Scan& out, std::string& why) {
    const image::Header &rh = reference.header(), &th = test.header();
    const std::uint32_t width = rh.width, height = rh.height;
    const std::size_t pixels = std::size_t{width} * height;
    // Not touched until written: the pages come as the rows do.
    out.values.reset(new (std::nothrow) float[pixels]);
    if (!out.values) {
        why = "not enough memory for " + std::to_string(pixels) + " values";
        return false;
    }
    if (!o.sideBySide.empty()) {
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
    std::unique_ptr<Prefetcher> maskBands;
    if (mask != nullptr)
        maskBands = std::make_unique<Prefetcher>(*mask, bandRows, o.threads != 1);
    Exclusion leftOut(o, rh, th, mask != nullptr ? mask->header().model : Model::Rgb);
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
        const std::uint8_t* m = maskBands ? maskBands->get(band) : nullptr;
        if (maskBands && m == nullptr) {
            why = o.mask + ": " + mask->error();
            return false;
        }
        out.waiting +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                .count();
        const std::uint32_t rows = std::min(bandRows, height - y);
        leftOut.arrive(y, rows, a, b, m);
        float* values = out.values.get() + std::size_t{y} * width;
        if (!out.panels.empty()) {
            addPanelRows(out.panels[0], rh, a, rows, panelRow);
            addPanelRows(out.panels[1], th, b, rows, panelRow);
        }
        std::atomic<int> failure{VARNELO_OK};
        auto measureOnly = [&](std::uint32_t from, std::uint32_t to) {
            const std::size_t at = std::size_t{from} * width;
            const int s = measure(a + at * rb, b + at * tb,
                                  std::size_t{to - from} * width, values + at);
            if (s != VARNELO_OK) failure = s;
            if (leftOut.any()) leftOut.ignore(y + from, y + to, out.values.get());
            return s == VARNELO_OK;
        };
        auto measureRows = [&](std::uint32_t from, std::uint32_t to) {
            if (!measureOnly(from, to)) return false;
            leftOut.judge(y + from, y + to, out.values.get());
            return true;
        };
        // Rows held from the bands before, judged now that the rows after
        // them are here; then the band's rows that are ready; the rest
        // measured while their pixels are here, and held.
        const std::uint32_t held = leftOut.counted(),
                            heldTo = std::min(leftOut.ready(), y);
        if (held < heldTo) {
            leftOut.judge(held, heldTo, out.values.get());
            out.stats.addRows(out.values.get() + std::size_t{held} * width, held,
                              heldTo - held, width, leftOut.held(false), rb,
                              leftOut.held(true), tb, o.threads, nullptr);
        }
        const std::uint32_t ready = leftOut.ready() > y ? leftOut.ready() - y : 0;
        if ((ready > 0 && !out.stats.addRows(values, y, ready, width, a, rb, b, tb,
                                             o.threads, measureRows)) ||
            (ready < rows && !measureOnly(ready, rows))) {
            why =
                std::string("the comparison failed: ") + varnelo_status_message(failure);
            return false;
        }
        leftOut.countedTo(ready > 0 ? y + ready : std::max(held, heldTo));
    }
    out.stats.leaveOut(leftOut.ignored, leftOut.antialiased);
    return true;
}

}  // namespace varnelo::diff
