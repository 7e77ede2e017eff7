// SPDX-License-Identifier: MIT
// Three stages: the images read and measured band by band (scan.hpp), the
// statistics finished over the values kept, one float a pixel, and the
// pictures written (pictures.hpp).
#include "pair.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "exclude.hpp"
#include "exit_status.hpp"
#include "measure.hpp"
#include "output.hpp"
#include "pictures.hpp"
#include "scan.hpp"
#include "text.hpp"

namespace varnelo::diff {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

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

}  // namespace

const char* statusName(PairStatus s) {
    switch (s) {
        case PairStatus::Passed:
            return "passed";
        case PairStatus::Failed:
            return "failed";
        case PairStatus::Unusable:
            return "unusable";
        case PairStatus::Missing:
            return "missing";
        case PairStatus::Extra:
            return "extra";
    }
    return "";
}

const char* sideNote(PairStatus s) {
    return s == PairStatus::Missing ? "only in the reference directory"
                                    : "only in the test directory";
}

PairStatus PairResult::outcome() const {
    if (!error.empty()) return PairStatus::Unusable;
    return passed ? PairStatus::Passed : PairStatus::Failed;
}

int PairResult::status() const {
    if (!error.empty()) return kUnusable;
    if (!writeErrors.empty()) return kNotWritten;
    return passed ? kPassed : kFailed;
}

void PixelBudget::acquire(std::uint64_t pixels) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return used_ == 0 || used_ + pixels <= limit_; });
    used_ += pixels;
}

void PixelBudget::release(std::uint64_t pixels) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        used_ -= pixels;
    }
    freed_.notify_all();
}

PairResult comparePair(const Options& o, const std::string& thumbnails,
                       PixelBudget* budget) {
    PairResult r;
    std::unique_ptr<image::Reader> reference =
        openImage(o.reference, o.maxPixels, o.threads != 1, r.error);
    if (!reference) return r;
    // A copy of the reference is read for its header alone: the reference's
    // rows serve for it, so it starts no decoding threads.
    const bool sameFile = sameBytes(o.reference, o.test);
    std::unique_ptr<image::Reader> test =
        openImage(o.test, o.maxPixels, o.threads != 1 && !sameFile, r.error);
    if (!test) return r;
    r.reference = reference->header();
    r.test = test->header();
    const image::Header &rh = r.reference, &th = r.test;
    if (rh.width != th.width || rh.height != th.height) {
        r.error = cat("the images differ in size: ", o.reference, " is ", size(rh), ", ",
                      o.test, " is ", size(th));
        return r;
    }
    r.error = PixelMeasure(o, rh.model, th.model).unsuited(o);
    if (!r.error.empty()) return r;
    if (!checkRegions(o, rh.width, rh.height, r.error)) return r;
    std::unique_ptr<image::Reader> mask;
    if (!o.mask.empty()) {
        mask = openImage(o.mask, o.maxPixels, o.threads != 1, r.error);
        if (!mask) return r;
        const image::Header& mh = mask->header();
        if (mh.width != rh.width || mh.height != rh.height) {
            r.error = cat("the mask differs in size from the images: ", o.mask, " is ",
                          size(mh), ", the images ", size(rh));
            return r;
        }
    }

    const std::size_t pixels = std::size_t{rh.width} * rh.height;
    struct Admission {
        PixelBudget* budget;
        std::uint64_t pixels;
        ~Admission() {
            if (budget) budget->release(pixels);
        }
    } admitted{budget, pixels};
    if (budget) budget->acquire(pixels);

    const Clock::time_point started = Clock::now();
    Scan scan(o, pixels);
    if (!scanImages(o, *reference, *test, mask.get(), sameFile, scan, r.error)) return r;
    reference.reset();
    test.reset();
    mask.reset();
    const double streamed = seconds(started);

    const Clock::time_point finishing = Clock::now();
    scan.stats.finish(scan.values.get(), pixels, o.threads);
    const double ranking = seconds(finishing);

    r.scale = heatScale(o, scan.stats);
    const Clock::time_point drawing = Clock::now();
    r.writeErrors = writePictures(o, rh.width, rh.height, scan.values.get(), r.scale,
                                  scan.panels, scan.overlay.get());
    if (!thumbnails.empty())
        for (std::string& e :
             writeThumbnails(thumbnails, rh.width, rh.height, scan.values.get(), r.scale,
                             scan.panels, *scan.overlay))
            r.writeErrors.push_back(std::move(e));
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
    r.verdicts = judge(o, scan.stats);
    r.passed = true;
    for (const Verdict& v : r.verdicts) r.passed = r.passed && v.passed;
    r.stats = std::make_unique<Stats>(std::move(scan.stats));
    return r;
}

}  // namespace varnelo::diff
