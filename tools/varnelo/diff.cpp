// SPDX-License-Identifier: MIT
// varnelo diff: reads both images band by band (each image decoding up to
// three bands ahead on a thread of its own while the current band is
// compared), keeps one float a pixel for the statistics and the heat map,
// and gathers the side-by-side picture's panels as the rows arrive, so that
// no image is read twice.
#include "diff.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "arguments.hpp"
#include "diff_options.hpp"
#include "diff_outputs.hpp"
#include "diff_prefetch.hpp"
#include "diff_report.hpp"
#include "diff_stats.hpp"
#include "diff_status.hpp"
#include "image/heatmap.hpp"
#include "image/image.hpp"
#include "output.hpp"
#include "varnelo_bulk.h"

namespace varnelo::diff {
namespace {

using image::Model;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int unusable(const std::string& message) {
    std::fprintf(stderr, "varnelo diff: %s\n", message.c_str());
    return kUnusable;
}

std::unique_ptr<image::Reader> openImage(const std::string& path, std::uint64_t maxPixels,
                                         bool threaded, std::string& why) {
    std::unique_ptr<image::Source> source = image::Source::file(path, why);
    std::unique_ptr<image::Reader> reader;
    if (source) reader = image::open(std::move(source), maxPixels, why, threaded);
    if (!reader) why = path + ": " + why;
    return reader;
}

// Fills records from RGB (converted with the floor) or CMYK (inks = sample /
// 255 in single precision) pixels.
int toRecords(const image::Header& h, const std::uint8_t* pixels, ColorFeature* records,
              std::size_t n, unsigned threads) {
    if (h.model == Model::Rgb) return varnelo_convert(pixels, 3, n, 1, records, threads);
    std::memset(records, 0, n * sizeof(ColorFeature));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = pixels + i * 4;
        ColorFeature& r = records[i];
        r.c = static_cast<float>(s[0]) / 255.0f;
        r.m = static_cast<float>(s[1]) / 255.0f;
        r.y = static_cast<float>(s[2]) / 255.0f;
        r.k = static_cast<float>(s[3]) / 255.0f;
    }
    return VARNELO_OK;
}

// Measures n pixels through records, a block at a time: the records of a
// block are many bytes a pixel, so they are never made for a whole band.
int compareInks(const image::Header& rh, const std::uint8_t* a, const image::Header& th,
                const std::uint8_t* b, std::size_t n, const Measure& m,
                const AltColorList* alts, float* out, unsigned threads) {
    constexpr std::size_t kBlock = 1 << 16;
    std::vector<ColorFeature> ra(std::min(n, kBlock)), rb(ra.size());
    const std::size_t ab = image::bytesPerPixel(rh.model),
                      bb = image::bytesPerPixel(th.model);
    for (std::size_t at = 0; at < n; at += kBlock) {
        const std::size_t k = std::min(kBlock, n - at);
        int status = toRecords(rh, a + at * ab, ra.data(), k, threads);
        if (status == VARNELO_OK)
            status = toRecords(th, b + at * bb, rb.data(), k, threads);
        if (status == VARNELO_OK)
            status = varnelo_compare_records(
                m.kind, m.compareType, ra.data(), sizeof(ColorFeature), rb.data(),
                sizeof(ColorFeature), k, alts, out + at, nullptr, threads);
        if (status != VARNELO_OK) return status;
    }
    return VARNELO_OK;
}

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
int run(const Options& o) {
    std::string why;
    if (!checkOutputs(o, why)) return unusable(why);
    std::unique_ptr<image::Reader> ref =
        openImage(o.reference, o.maxPixels, o.threads != 1, why);
    if (!ref) return unusable(why);
    std::unique_ptr<image::Reader> test =
        openImage(o.test, o.maxPixels, o.threads != 1, why);
    if (!test) return unusable(why);
    const image::Header rh = ref->header(), th = test->header();
    if (rh.width != th.width || rh.height != th.height)
        return unusable("the images differ in size: " + o.reference + " is " +
                        std::to_string(rh.width) + " x " + std::to_string(rh.height) +
                        ", " + o.test + " is " + std::to_string(th.width) + " x " +
                        std::to_string(th.height));
    const bool inks = rh.model == Model::Cmyk || th.model == Model::Cmyk;
    const Measure& m = *o.measure;
    if (inks &&
        !(m.kind == VARNELO_MEASURE_SCORE && (m.compareType == 2 || m.compareType == 4)))
        return unusable(std::string("--measure ") + m.name +
                        " needs colour bytes, which " +
                        (rh.model == Model::Cmyk ? o.reference : o.test) +
                        " (CMYK) has not: use score2 or score4");

    AltColorList alts;
    std::memset(&alts, 0, sizeof alts);
    for (std::uint32_t c : o.alternatives) alts.colors[alts.count++] = c;
    const AltColorList* altList = alts.count != 0 ? &alts : nullptr;

    const std::uint32_t width = rh.width, height = rh.height;
    const std::size_t pixels = std::size_t{width} * height;
    // Not touched until written: the pages come as the rows do.
    std::unique_ptr<float[]> values(new (std::nothrow) float[pixels]);
    if (!values)
        return unusable("not enough memory for " + std::to_string(pixels) + " values");

    // About a million pixels a band, never more rows than the image has.
    const std::uint32_t bandRows =
        std::min(height, std::max<std::uint32_t>(1, (1u << 20) / width));
    const std::size_t rb = image::bytesPerPixel(rh.model),
                      tb = image::bytesPerPixel(th.model);
    const bool parallel = o.threads != 1;
    // Side by side, each panel is at most 1600 pixels wide.
    constexpr std::uint32_t kPanelWidth = 1600;
    std::vector<image::Panel> panels;
    if (!o.sideBySide.empty()) {
        const std::uint32_t shrink = image::panelShrink(width, kPanelWidth);
        panels.emplace_back("reference", width, height, shrink);
        panels.emplace_back("test", width, height, shrink);
    }
    std::vector<std::uint8_t> panelRow;

    // VARNELO_DIFF_TIMES=1: where the time goes, on standard error (for the
    // benchmark); the wait for decoding is what the comparison did not hide.
    const bool times = std::getenv("VARNELO_DIFF_TIMES") != nullptr;
    const Clock::time_point started = Clock::now();
    double waiting = 0, measuring = 0, counting = 0;
    Stats stats(m.distance, o.threshold);
    {
        Prefetcher refBands(*ref, bandRows, parallel),
            testBands(*test, bandRows, parallel);
        for (std::uint32_t y = 0, band = 0; y < height; y += bandRows, ++band) {
            Clock::time_point t = Clock::now();
            const std::uint8_t* a = refBands.get(band);
            if (a == nullptr) return unusable(o.reference + ": " + ref->error());
            const std::uint8_t* b = testBands.get(band);
            if (b == nullptr) return unusable(o.test + ": " + test->error());
            waiting += seconds(t);
            const std::uint32_t rows = std::min(bandRows, height - y);
            const std::size_t n = std::size_t{rows} * width;
            t = Clock::now();
            float* out = values.get() + std::size_t{y} * width;
            if (!panels.empty()) {
                addPanelRows(panels[0], rh, a, rows, panelRow);
                addPanelRows(panels[1], th, b, rows, panelRow);
            }
            if (!inks) {
                // Each thread measures the rows whose statistics it counts.
                std::atomic<int> failure{VARNELO_OK};
                auto measure = [&](std::uint32_t from, std::uint32_t to) {
                    const std::size_t at = std::size_t{from} * width;
                    const int s = varnelo_compare_rgb(
                        m.kind, m.compareType, a + at * 3, 3, b + at * 3, 3,
                        std::size_t{to - from} * width, 1, altList, out + at, nullptr, 1);
                    if (s != VARNELO_OK) failure = s;
                    return s == VARNELO_OK;
                };
                if (!stats.addRows(out, y, rows, width, a, rb, b, tb, o.threads, measure))
                    return unusable(std::string("the comparison failed: ") +
                                    varnelo_status_message(failure));
                measuring += seconds(t);
                continue;
            }
            const int status = compareInks(rh, a, th, b, n, m, altList, out, o.threads);
            if (status != VARNELO_OK)
                return unusable(std::string("the comparison failed: ") +
                                varnelo_status_message(status));
            measuring += seconds(t);
            t = Clock::now();
            stats.addRows(out, y, rows, width, a, rb, b, tb, o.threads, nullptr);
            counting += seconds(t);
        }
    }
    ref.reset();
    test.reset();
    const double streamed = seconds(started);
    // The spread, one long sum in order, beside the percentiles' counting.
    Clock::time_point t = Clock::now();
    std::thread spread;
    if (parallel) {
        try {
            spread = std::thread([&] { stats.finishSpread(values.get(), pixels); });
        } catch (const std::system_error&) {
        }
    }
    if (!spread.joinable()) stats.finishSpread(values.get(), pixels);
    stats.finishPercentiles(values.get(), pixels, o.threads);
    if (spread.joinable()) spread.join();
    const double ranking = seconds(t);

    // Distances: dark at 0, bright at the largest; scores: dark at the
    // largest, bright at the smallest.
    image::HeatScale scale;
    if (m.distance) {
        scale = {0, stats.count && stats.max > 0 ? stats.max : 1.0};
    } else if (stats.count && stats.min < stats.max) {
        scale = {stats.max, stats.min};
    } else {
        const double top = stats.count ? stats.max : 1.0;
        scale = {top, top - 1};
    }
    if (o.heatScale) scale = {o.heatScale->first, o.heatScale->second};
    std::vector<std::string> writeErrors;
    const std::vector<image::Panel> none;
    auto picture = [&](const std::string& path, const std::vector<image::Panel>& shown,
                       std::uint32_t maxPanelWidth) {
        std::string error;
        if (image::writeHeatPicture(path, width, height, values.get(), scale, shown,
                                    maxPanelWidth, error))
            return kPassed;
        writeErrors.push_back("cannot write " + path + ": " + error);
        return kNotWritten;
    };
    // A picture on standard output: the report goes to standard error.
    if (o.heatmap == "-" || o.sideBySide == "-") emitToStandardError();
    int written = kPassed;
    // The heat map alone keeps every pixel.
    if (!o.heatmap.empty()) written = std::max(written, picture(o.heatmap, none, 0));
    if (!o.sideBySide.empty())
        written = std::max(written, picture(o.sideBySide, panels, kPanelWidth));

    if (times)
        std::fprintf(
            stderr,
            "times: streamed %.3f s (waiting for decoding %.3f, measure and statistics "
            "%.3f = %.2f ns a pixel), spread and percentiles %.3f, total %.3f\n",
            streamed, waiting, measuring + counting,
            (measuring + counting) * 1e9 / static_cast<double>(pixels), ranking,
            seconds(started));
    values.reset();
    const bool passed = report(o, rh, th, stats, scale);
    for (const std::string& e : writeErrors)
        std::fprintf(stderr, "varnelo diff: %s\n", e.c_str());
    if (written == kNotWritten) return kNotWritten;
    return passed ? kPassed : kFailed;
}

}  // namespace varnelo::diff

int runDiff(int argc, char** argv) {
    using namespace varnelo::diff;
    Options o;
    std::string why;
    if (!parseOptions(argc, argv, o, why)) return varnelo::usageError("diff", why, true);
    if (o.help) {
        varnelo::emit(kDiffHelp);
        return kPassed;
    }
    const int status = run(o);
    if (!varnelo::flushOutput()) return varnelo::writeFailure("diff");
    return status;
}
