// SPDX-License-Identifier: MIT
// varnelo diff: two images compared pixel by pixel with one of the library's
// measures; statistics, a heat map and an exit status a pipeline can test.
// Three stages: the images read and measured band by band (scan.hpp), the
// statistics finished over the values kept, one float a pixel, and the
// pictures written (pictures.hpp); then the report.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "arguments.hpp"
#include "commands.hpp"
#include "exclude.hpp"
#include "exit_status.hpp"
#include "measure.hpp"
#include "options.hpp"
#include "output.hpp"
#include "outputs.hpp"
#include "pictures.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "scan.hpp"
#include "text.hpp"

namespace varnelo {
namespace {

using namespace diff;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int unusable(const std::string& message) { return usageError("diff", message); }

std::unique_ptr<image::Reader> openImage(const std::string& path, std::uint64_t maxPixels,
                                         bool threaded, std::string& why) {
    std::unique_ptr<image::Source> source = image::Source::file(path, why);
    std::unique_ptr<image::Reader> reader;
    if (source) reader = image::open(std::move(source), maxPixels, why, threaded);
    if (!reader) why = path + ": " + why;
    return reader;
}

std::string size(const image::Header& h) {
    return cat(std::to_string(h.width), " x ", std::to_string(h.height));
}

int run(const Options& o) {
    std::string why;
    if (!checkOutputs(o, why)) return unusable(why);
    Pool::instance(o.threads);  // the first call sizes the pool
    std::unique_ptr<image::Reader> reference =
        openImage(o.reference, o.maxPixels, o.threads != 1, why);
    if (!reference) return unusable(why);
    std::unique_ptr<image::Reader> test =
        openImage(o.test, o.maxPixels, o.threads != 1, why);
    if (!test) return unusable(why);
    const image::Header rh = reference->header(), th = test->header();
    if (rh.width != th.width || rh.height != th.height)
        return unusable(cat("the images differ in size: ", o.reference, " is ", size(rh),
                            ", ", o.test, " is ", size(th)));
    why = PixelMeasure(o, rh.model, th.model).unsuited(o);
    if (!why.empty()) return unusable(why);
    if (!checkRegions(o, rh.width, rh.height, why)) return unusable(why);
    std::unique_ptr<image::Reader> mask;
    if (!o.mask.empty()) {
        mask = openImage(o.mask, o.maxPixels, o.threads != 1, why);
        if (!mask) return unusable(why);
        const image::Header& mh = mask->header();
        if (mh.width != rh.width || mh.height != rh.height)
            return unusable(cat("the mask differs in size from the images: ", o.mask,
                                " is ", size(mh), ", the images ", size(rh)));
    }

    const Clock::time_point started = Clock::now();
    Scan scan(o);
    if (!scanImages(o, *reference, *test, mask.get(), scan, why)) return unusable(why);
    reference.reset();
    test.reset();
    mask.reset();
    const double streamed = seconds(started);

    const Clock::time_point finishing = Clock::now();
    const std::size_t pixels = std::size_t{rh.width} * rh.height;
    scan.stats.finish(scan.values.get(), pixels, o.threads);
    const double ranking = seconds(finishing);

    const image::HeatScale scale = heatScale(o, scan.stats);
    // A picture on standard output: the report goes to standard error.
    if (o.heatmap == "-" || o.sideBySide == "-" || o.overlay == "-")
        emitToStandardError();
    const Clock::time_point drawing = Clock::now();
    const std::vector<std::string> writeErrors =
        writePictures(o, rh.width, rh.height, scan.values.get(), scale, scan.panels,
                      scan.overlay.get());
    const double drawn = seconds(drawing);
    scan.values.reset();
    scan.panels.clear();
    scan.overlay.reset();

    // VARNELO_DIFF_TIMES=1: where the time goes, on standard error (for the
    // benchmark); the wait for decoding is what the comparison did not hide.
    if (std::getenv("VARNELO_DIFF_TIMES") != nullptr) {
        const double measuring = streamed - scan.waiting;
        std::fputs(
            cat("times: streamed ", fixed(streamed, 3), " s (waiting for decoding ",
                fixed(scan.waiting, 3), ", measure and statistics ", fixed(measuring, 3),
                " = ", fixed(measuring * 1e9 / static_cast<double>(pixels), 2),
                " ns a pixel), spread and percentiles ", fixed(ranking, 3), ", pictures ",
                fixed(drawn, 3), ", total ", fixed(seconds(started), 3), "\n")
                .c_str(),
            stderr);
    }
    const bool passed = report(o, rh, th, scan.stats, scale);
    for (const std::string& e : writeErrors)
        std::fputs(cat("varnelo diff: ", e, "\n").c_str(), stderr);
    if (!writeErrors.empty()) return kNotWritten;
    return passed ? kPassed : kFailed;
}

}  // namespace

int runDiff(int argc, char** argv) {
    Options o;
    std::string why;
    if (!parseOptions(argc, argv, o, why)) return usageError("diff", why, true);
    if (o.help) {
        emit(kDiffHelp);
        return kPassed;
    }
    return run(o);
}

}  // namespace varnelo
