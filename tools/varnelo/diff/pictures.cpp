// SPDX-License-Identifier: MIT
#include "pictures.hpp"

namespace varnelo::diff {

image::HeatScale heatScale(const Options& o, const Stats& stats) {
    if (o.heatScale) return {o.heatScale->first, o.heatScale->second};
    if (stats.largerIsWorse()) return {0, stats.count && stats.max > 0 ? stats.max : 1.0};
    if (stats.count && stats.min < stats.max) return {stats.max, stats.min};
    const double top = stats.count ? stats.max : 1.0;
    return {top, top - 1};
}

std::vector<std::string> writePictures(const Options& o, std::uint32_t width,
                                       std::uint32_t height, const float* values,
                                       const image::HeatScale& scale,
                                       const std::vector<image::Panel>& panels,
                                       const Overlay* overlay) {
    std::vector<std::string> errors;
    std::string why;
    auto check = [&](bool written, const std::string& path) {
        if (!written) errors.push_back("cannot write " + path + ": " + why);
    };
    auto write = [&](const std::string& path, const std::vector<image::Panel>& shown,
                     std::uint32_t maxPanelWidth) {
        check(image::writeHeatPicture(path, width, height, values, scale, shown,
                                      maxPanelWidth, why),
              path);
    };
    // The heat map alone keeps every pixel.
    if (!o.heatmap.empty()) write(o.heatmap, {}, 0);
    if (!o.sideBySide.empty()) write(o.sideBySide, panels, kPanelWidth);
    if (overlay != nullptr && !o.overlay.empty())
        check(overlay->write(o.overlay, values, scale, why), o.overlay);
    return errors;
}

std::vector<std::string> writeThumbnails(const std::string& prefix, std::uint32_t width,
                                         std::uint32_t height, const float* values,
                                         const image::HeatScale& scale,
                                         const std::vector<image::Panel>& panels,
                                         const Overlay& overlay) {
    std::vector<std::string> errors;
    std::string why;
    for (const image::Panel& p : panels) {
        const std::string path = prefix + p.title() + ".png";
        if (!image::writePanel(path, p, why))
            errors.push_back("cannot write " + path + ": " + why);
    }
    const std::uint32_t shrink = image::panelShrink(width, kPanelWidth);
    const std::string heat = prefix + "heat.png", over = prefix + "overlay.png";
    if (!image::writeHeatImage(heat, width, height, values, scale, shrink, why))
        errors.push_back("cannot write " + heat + ": " + why);
    if (!overlay.write(over, values, scale, why, shrink))
        errors.push_back("cannot write " + over + ": " + why);
    return errors;
}

}  // namespace varnelo::diff
