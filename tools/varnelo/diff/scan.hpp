// SPDX-License-Identifier: MIT
// The first stage of varnelo diff: both images read band by band, each image
// decoding up to three bands ahead on a thread of its own; each band's rows
// shared out among the threads, every thread measuring the rows it counts;
// and the side-by-side picture's panels and the overlay's grays gathered as
// the rows arrive, so that no image is read twice.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/heatmap.hpp"
#include "image/image.hpp"
#include "options.hpp"
#include "overlay.hpp"
#include "platform.hpp"
#include "stats.hpp"

namespace varnelo::diff {

struct Scan {
    Scan(const Options& o, std::uint64_t pixels)
        : stats(!o.measure->largerIsBetter, o.threshold, pixels) {}
    Stats stats;                                 // every row counted, not yet finished
    std::unique_ptr<float[], FreeLarge> values;  // the measure of each pixel, row-major
    std::vector<image::Panel> panels;  // with --side-by-side or --report: reference, test
    std::unique_ptr<Overlay> overlay;  // with --overlay
    double waiting = 0;                // seconds spent waiting for decoding
};

// False with `why` set when an image turns out broken or the comparison
// fails.  The images (and the mask, null without one) are of one size, and
// the measure suits them.  `sameFile`: the two files hold the same bytes
// (sameBytes), so that the reference's rows serve as the test's.
bool scanImages(const Options& o, image::Reader& reference, image::Reader& test,
                image::Reader* mask, bool sameFile, Scan& out, std::string& why);

// Whether two files hold the same bytes (regular files of one size, read
// through): then one decoding serves both images.  A comparison of a file
// with a copy of itself is common in a suite of snapshots.
bool sameBytes(const std::string& a, const std::string& b);

}  // namespace varnelo::diff
