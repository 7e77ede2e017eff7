// SPDX-License-Identifier: MIT
// varnelo diff: reads both images band by band (each image decoding up to
// three bands ahead on a thread of its own while the current band is
// compared), keeps one float a pixel for the statistics and the heat map,
// and reads the images again for a side-by-side picture.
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

#include "diff_options.hpp"
#include "diff_prefetch.hpp"
#include "diff_report.hpp"
#include "diff_stats.hpp"
#include "diff_status.hpp"
#include "image/heatmap.hpp"
#include "image/image.hpp"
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

// Fills records from a band of RGB (converted with the floor) or CMYK
// (inks = sample / 255 in single precision) pixels.
int toRecords(const image::Header& h, const std::uint8_t* pixels,
              std::vector<ColorFeature>& records, std::size_t n, unsigned threads) {
    records.resize(n);
    if (h.model == Model::Rgb)
        return varnelo_convert(pixels, 3, n, 1, records.data(), threads);
    std::memset(records.data(), 0, n * sizeof(ColorFeature));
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

// A CMYK image is shown as the plain conversion (255 - c)(255 - k) / 255.
image::Panel panelOf(const std::string& title, std::unique_ptr<image::Reader>& reader) {
    auto shared = std::shared_ptr<image::Reader>(std::move(reader));
    auto cmyk = std::make_shared<std::vector<std::uint8_t>>();
    return {title, [shared, cmyk](std::uint8_t* rgb) {
                const image::Header& h = shared->header();
                if (h.model == Model::Rgb) return shared->readRows(rgb, 1);
                cmyk->resize(std::size_t{h.width} * 4);
                if (!shared->readRows(cmyk->data(), 1)) return false;
                for (std::uint32_t x = 0; x < h.width; ++x) {
                    const std::uint8_t* s = &(*cmyk)[x * 4];
                    for (std::uint32_t c = 0; c < 3; ++c)
                        rgb[x * 3 + c] = static_cast<std::uint8_t>((255u - s[c]) *
                                                                   (255u - s[3]) / 255u);
                }
                return true;
            }};
}

}  // namespace

int run(const Options& o) {
    std::string why;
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

    const std::uint32_t bandRows = std::max<std::uint32_t>(1, (1u << 20) / width);
    const std::size_t rb = image::bytesPerPixel(rh.model),
                      tb = image::bytesPerPixel(th.model);
    const bool parallel = o.threads != 1;
    std::vector<ColorFeature> refRecords, testRecords;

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
            int status = VARNELO_OK;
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
            } else {
                status = toRecords(rh, a, refRecords, n, o.threads);
                if (status == VARNELO_OK)
                    status = toRecords(th, b, testRecords, n, o.threads);
                if (status == VARNELO_OK)
                    status = varnelo_compare_records(
                        m.kind, m.compareType, refRecords.data(), sizeof(ColorFeature),
                        testRecords.data(), sizeof(ColorFeature), n, altList, out,
                        nullptr, o.threads);
            }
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
    auto picture = [&](const std::string& path, bool withImages) {
        std::vector<image::Panel> panels;
        if (withImages) {
            std::string whyRef, whyTest;
            auto refAgain = openImage(o.reference, o.maxPixels, false, whyRef);
            auto testAgain = openImage(o.test, o.maxPixels, false, whyTest);
            if (!refAgain || !testAgain) return unusable(refAgain ? whyTest : whyRef);
            panels.push_back(panelOf("reference", refAgain));
            panels.push_back(panelOf("test", testAgain));
        }
        std::string error;
        // The heat map alone keeps every pixel; side by side, each panel is at
        // most 1600 pixels wide.
        switch (image::writeHeatPicture(path, width, height, values.get(), scale, panels,
                                        withImages ? 1600 : 0, error)) {
            case image::PictureStatus::Ok:
                return kPassed;
            case image::PictureStatus::PanelFailed:
                return unusable("reading the " + error + " image again failed");
            case image::PictureStatus::WriteFailed:
                writeErrors.push_back("cannot write " + path + ": " + error);
                return kNotWritten;
        }
        return kNotWritten;
    };
    int written = kPassed;
    if (!o.heatmap.empty()) written = std::max(written, picture(o.heatmap, false));
    if (written == kUnusable) return kUnusable;
    if (!o.sideBySide.empty()) written = std::max(written, picture(o.sideBySide, true));
    if (written == kUnusable) return kUnusable;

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
    if (!parseOptions(argc, argv, o, why)) {
        std::fprintf(stderr, "varnelo diff: %s (see varnelo diff --help)\n", why.c_str());
        return kUnusable;
    }
    if (o.help) {
        std::fputs(kDiffHelp, stdout);
        return kPassed;
    }
    const int status = run(o);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "varnelo diff: cannot write the output\n");
        return kNotWritten;
    }
    return status;
}
