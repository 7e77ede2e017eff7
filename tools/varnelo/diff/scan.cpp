// SPDX-License-Identifier: MIT
#include "scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "exclude.hpp"
#include "measure.hpp"
#include "pictures.hpp"
#include "platform.hpp"
#include "pool.hpp"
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

// The measure of one row that is the same in both images, `Bytes` bytes a
// pixel: only the first of each run of equal pixels is measured, against
// itself (the value of a colour against itself is not assumed: it is the
// measure's, with the alternatives), the rest of the run taking its value.
// Rows with short runs (a photograph's) are measured whole, which a look at
// their first pixels mostly tells.
template <std::size_t Bytes>
int measureAlikeOf(const PixelMeasure& measure, const std::uint8_t* row,
                   std::uint32_t width, float* values) {
    constexpr std::uint32_t kLook = 64;
    std::vector<std::uint8_t> heads;
    std::vector<std::uint32_t> runs;  // where each run starts
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + std::size_t{x} * Bytes;
        if (x != 0 && std::memcmp(p, p - Bytes, Bytes) == 0) continue;
        if (runs.size() > width / 4 || (x == kLook && runs.size() > kLook / 2))
            return measure(row, row, width, values);
        runs.push_back(x);
        heads.insert(heads.end(), p, p + Bytes);
    }
    std::vector<float> first(runs.size());
    const int s = measure(heads.data(), heads.data(), runs.size(), first.data());
    if (s != VARNELO_OK) return s;
    runs.push_back(width);
    for (std::size_t r = 0; r + 1 < runs.size(); ++r)
        std::fill(values + runs[r], values + runs[r + 1], first[r]);
    return VARNELO_OK;
}

int measureAlike(const PixelMeasure& measure, const std::uint8_t* row, std::size_t pixels,
                 std::uint32_t width, float* values) {
    return pixels == 3 ? measureAlikeOf<3>(measure, row, width, values)
                       : measureAlikeOf<4>(measure, row, width, values);
}

// Rows [from, to) of a band measured: runs of rows that differ in one call,
// rows alike in both images (of one model) by measureAlike.
int measureBlock(const PixelMeasure& measure, const std::uint8_t* a, std::size_t rb,
                 const std::uint8_t* b, std::size_t tb, std::uint32_t width,
                 std::uint32_t from, std::uint32_t to, float* values) {
    auto alike = [&](std::uint32_t r) {
        const std::size_t bytes = rb * width;
        return rb == tb &&
               (a == b || std::memcmp(a + r * bytes, b + r * bytes, bytes) == 0);
    };
    for (std::uint32_t r = from; r < to;) {
        std::uint32_t end = r;
        while (end < to && !alike(end)) ++end;
        const std::size_t at = std::size_t{r} * width;
        if (end > r) {
            const int s = measure(a + at * rb, b + at * tb, std::size_t{end - r} * width,
                                  values + at);
            if (s != VARNELO_OK) return s;
        }
        if (end == to) break;
        const std::size_t alikeAt = std::size_t{end} * width;
        const int s =
            measureAlike(measure, a + alikeAt * rb, rb, width, values + alikeAt);
        if (s != VARNELO_OK) return s;
        r = end + 1;
    }
    return VARNELO_OK;
}

}  // namespace

bool sameBytes(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = fa != nullptr ? std::fopen(b.c_str(), "rb") : nullptr;
    bool same = fb != nullptr;
    std::vector<char> ba(1 << 16), bb(ba.size());
    while (same) {
        const std::size_t n = std::fread(ba.data(), 1, ba.size(), fa);
        same = std::fread(bb.data(), 1, bb.size(), fb) == n &&
               std::memcmp(ba.data(), bb.data(), n) == 0;
        if (n < ba.size()) break;
    }
    same = same && !std::ferror(fa) && !std::ferror(fb);
    if (fb != nullptr) std::fclose(fb);
    if (fa != nullptr) std::fclose(fa);
    return same;
}

bool scanImages(const Options& o, image::Reader& reference, image::Reader& test,
                image::Reader* mask, bool sameFile, Scan& out, std::string& why) {
    const image::Header &rh = reference.header(), &th = test.header();
    const std::uint32_t width = rh.width, height = rh.height;
    const std::size_t pixels = std::size_t{width} * height;
    // Not touched until written: the pages come as the rows do.
    out.values.reset(static_cast<float*>(allocateLarge(pixels * sizeof(float))));
    if (!out.values) {
        why = "not enough memory for " + std::to_string(pixels) + " values";
        return false;
    }
    if (!o.sideBySide.empty() || !o.report.empty()) {
        const std::uint32_t shrink = image::panelShrink(width, kPanelWidth);
        out.panels.emplace_back("reference", width, height, shrink);
        out.panels.emplace_back("test", width, height, shrink);
    }
    if (!o.overlay.empty() || !o.report.empty()) {
        out.overlay = std::make_unique<Overlay>(o, rh, th);
        if (!out.overlay->reserve(why)) return false;
    }
    const PixelMeasure measure(o, rh.model, th.model);
    const std::size_t rb = image::bytesPerPixel(rh.model),
                      tb = image::bytesPerPixel(th.model);
    // About 128k pixels a band, never more rows than the image has: small
    // enough that measuring follows decoding closely, large enough that the
    // hand-over of a band costs little beside it.
    const std::uint32_t bandRows =
        std::min(height, std::max<std::uint32_t>(1, (1u << 17) / width));
    const bool oneFile = sameFile && rh.model == th.model;
    Prefetcher referenceBands(reference, bandRows, o.threads != 1);
    std::optional<Prefetcher> testBands;
    if (!oneFile) testBands.emplace(test, bandRows, o.threads != 1);
    std::optional<Prefetcher> maskBands;
    if (mask != nullptr) maskBands.emplace(*mask, bandRows, o.threads != 1);
    Exclusion leftOut(o, rh, th, mask != nullptr ? mask->header().model : Model::Rgb);
    // Decoding is the longer path: its threads keep processors of their own.
    const unsigned decoders = referenceBands.threaded() +
                              (testBands && testBands->threaded() ? 1u : 0u) +
                              (maskBands && maskBands->threaded() ? 1u : 0u);
    const unsigned threads = Pool::instance().threads(),
                   measuring = threads > decoders ? threads - decoders : 1;
    std::vector<std::uint8_t> panelRows[2];
    for (std::uint32_t y = 0, band = 0; y < height; y += bandRows, ++band) {
        const auto asked = std::chrono::steady_clock::now();
        const std::uint8_t* a = referenceBands.get(band);
        const std::uint8_t* b = a == nullptr ? nullptr
                                : testBands  ? testBands->get(band)
                                             : a;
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
        std::atomic<int> failure{VARNELO_OK};
        auto measureOnly = [&](std::uint32_t from, std::uint32_t to) {
            const int s = measureBlock(measure, a, rb, b, tb, width, from, to, values);
            if (s != VARNELO_OK) failure = s;
            // Every row comes through here once, whichever thread takes it.
            const std::size_t at = std::size_t{from} * width;
            if (s == VARNELO_OK && out.overlay)
                out.overlay->add(std::size_t{y} * width + at,
                                 std::size_t{to - from} * width, a + at * rb,
                                 b + at * tb);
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
        const std::uint32_t ready = leftOut.ready() > y ? leftOut.ready() - y : 0;
        auto measureAndCount = [&] {
            if (held < heldTo) {
                leftOut.judge(held, heldTo, out.values.get());
                out.stats.addRows(out.values.get() + std::size_t{held} * width, held,
                                  heldTo - held, width, leftOut.held(false), rb,
                                  leftOut.held(true), tb, measuring, nullptr);
            }
            return (ready == 0 || out.stats.addRows(values, y, ready, width, a, rb, b, tb,
                                                    measuring, measureRows)) &&
                   (ready == rows || measureOnly(ready, rows));
        };
        // The panels' rows gathered beside the measuring, each in order.
        bool measured = false;
        Pool::instance().forEach(1 + out.panels.size(), [&](std::size_t job) {
            if (job == 0)
                measured = measureAndCount();
            else
                addPanelRows(out.panels[job - 1], job == 1 ? rh : th, job == 1 ? a : b,
                             rows, panelRows[job - 1]);
        });
        if (!measured) {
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
