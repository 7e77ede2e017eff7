// SPDX-License-Identifier: MIT
// The measure of varnelo diff applied to runs of pixel pairs: colour bytes go
// to the library as they are, CMYK inks through records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image.hpp"
#include "options.hpp"
#include "varnelo_bulk.h"

namespace varnelo::diff {

class PixelMeasure {
public:
    PixelMeasure(const Options& o, image::Model reference, image::Model test);
    // Empty when the measure can be taken of these images, else why not.
    std::string unsuited(const Options& o) const;
    // n pixels of the reference and the test into `out`, on the calling
    // thread; a VARNELO_* status.
    int operator()(const std::uint8_t* reference, const std::uint8_t* test, std::size_t n,
                   float* out) const;

private:
    int compareInks(const std::uint8_t* reference, const std::uint8_t* test,
                    std::size_t n, float* out) const;
    const MeasureInfo& measure_;
    image::Model reference_, test_;
    AltColorList alts_;
};

}  // namespace varnelo::diff
