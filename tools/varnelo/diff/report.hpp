// SPDX-License-Identifier: MIT
// The report of varnelo diff: an aligned table, or one JSON object.
#pragma once

#include "image/heatmap.hpp"
#include "image/image.hpp"
#include "options.hpp"
#include "stats.hpp"

namespace varnelo::diff {

// Prints the report; true when every condition holds.
bool report(const Options& o, const image::Header& reference, const image::Header& test,
            const Stats& stats, const image::HeatScale& scale);

}  // namespace varnelo::diff
