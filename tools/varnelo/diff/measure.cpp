// SPDX-License-Identifier: MIT
#include "measure.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace varnelo::diff {
namespace {

using image::Model;

// Records from RGB (converted with the floor) or CMYK (inks = sample / 255
// in single precision) pixels.
int toRecords(Model model, const std::uint8_t* pixels, ColorFeature* records,
              std::size_t n) {
    if (model == Model::Rgb) return varnelo_convert(pixels, 3, n, 1, records, 1);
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

}  // namespace

PixelMeasure::PixelMeasure(const Options& o, Model reference, Model test)
    : measure_(*o.measure), reference_(reference), test_(test) {
    std::memset(&alts_, 0, sizeof alts_);
    for (std::uint32_t c : o.alternatives) alts_.colors[alts_.count++] = c;
}

std::string PixelMeasure::unsuited(const Options& o) const {
    if (reference_ == Model::Rgb && test_ == Model::Rgb) return "";
    if (!measure_.needsColourBytes) return "";
    return std::string("--measure ") + measure_.name + " needs colour bytes, which " +
           (reference_ == Model::Cmyk ? o.reference : o.test) + " (CMYK) has not: use " +
           measureNames(true);
}

int PixelMeasure::operator()(const std::uint8_t* reference, const std::uint8_t* test,
                             std::size_t n, float* out) const {
    const AltColorList* alts = alts_.count != 0 ? &alts_ : nullptr;
    if (reference_ == Model::Rgb && test_ == Model::Rgb)
        return varnelo_compare_rgb(measure_.measure, measure_.compareType, reference, 3,
                                   test, 3, n, 1, alts, out, nullptr, 1);
    return compareInks(reference, test, n, out);
}

// A block at a time: records are many bytes a pixel, never made for a band.
int PixelMeasure::compareInks(const std::uint8_t* reference, const std::uint8_t* test,
                              std::size_t n, float* out) const {
    constexpr std::size_t kBlock = 1 << 14;
    std::vector<ColorFeature> a(std::min(n, kBlock)), b(a.size());
    const std::size_t ab = image::bytesPerPixel(reference_),
                      bb = image::bytesPerPixel(test_);
    const AltColorList* alts = alts_.count != 0 ? &alts_ : nullptr;
    for (std::size_t at = 0; at < n; at += kBlock) {
        const std::size_t k = std::min(kBlock, n - at);
        int status = toRecords(reference_, reference + at * ab, a.data(), k);
        if (status == VARNELO_OK) status = toRecords(test_, test + at * bb, b.data(), k);
        if (status == VARNELO_OK)
            status = varnelo_compare_records(
                measure_.measure, measure_.compareType, a.data(), sizeof(ColorFeature),
                b.data(), sizeof(ColorFeature), k, alts, out + at, nullptr, 1);
        if (status != VARNELO_OK) return status;
    }
    return VARNELO_OK;
}

}  // namespace varnelo::diff
