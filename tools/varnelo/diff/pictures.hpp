// SPDX-License-Identifier: MIT
// The last stage of varnelo diff: the heat map, the side-by-side picture and
// the overlay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/heatmap.hpp"
#include "options.hpp"
#include "overlay.hpp"
#include "stats.hpp"

namespace varnelo::diff {

// Side by side, each panel is at most this wide; wider images are reduced.
constexpr std::uint32_t kPanelWidth = 1600;

// The values at the two ends of the colour map: --heat-scale, or for
// distances dark at 0 and bright at the largest, for scores dark at the
// largest and bright at the smallest.
image::HeatScale heatScale(const Options& o, const Stats& stats);

// Writes the pictures asked for (`overlay` is there with --overlay); a
// message for each that could not be.
std::vector<std::string> writePictures(const Options& o, std::uint32_t width,
                                       std::uint32_t height, const float* values,
                                       const image::HeatScale& scale,
                                       const std::vector<image::Panel>& panels,
                                       const Overlay* overlay);

// The report's pictures of one pair: prefix + "reference.png", "test.png"
// (the panels), "heat.png" and "overlay.png" (the heat map and the overlay
// reduced as they are); a message for each that could not be written.
std::vector<std::string> writeThumbnails(const std::string& prefix, std::uint32_t width,
                                         std::uint32_t height, const float* values,
                                         const image::HeatScale& scale,
                                         const std::vector<image::Panel>& panels,
                                         const Overlay& overlay);

}  // namespace varnelo::diff
