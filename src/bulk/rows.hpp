// SPDX-License-Identifier: MIT
// Reading strided rows: RGB bytes or records, at any alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../kernels.hpp"
#include "../measures.hpp"

namespace varnelo::bulk {

// Rows of a strided array; stride 0 repeats the first row.
struct Rows {
    const unsigned char* base;
    std::size_t stride;
    const unsigned char* at(std::size_t i) const { return base + i * stride; }
};

// The ink fractions Rgb2Cmyk_Max gives a row, inline.
inline Inks rowInks(const unsigned char* p, bool clamp) {
    const Inks u = convertedInks({p[0], p[1], p[2]});
    return clamp ? atLeast(u, kConvFloor) : u;
}

// RGB rows; records made from them hold what the measure reads.
struct RgbRows : Rows {
    Channels channelsAt(std::size_t i) const {
        const unsigned char* p = at(i);
        return {p[0], p[1], p[2]};
    }
    // Only the colour bytes: enough for the two distances.
    ColorFeature colourAt(std::size_t i) const {
        const Channels c = channelsAt(i);
        ColorFeature f{};
        f.red = static_cast<std::uint8_t>(c.red);
        f.green = static_cast<std::uint8_t>(c.green);
        f.blue = static_cast<std::uint8_t>(c.blue);
        return f;
    }
    // As Rgb2Cmyk_Max fills a record of zeros.
    ColorFeature recordAt(std::size_t i, bool clamp) const {
        const Channels c = channelsAt(i);
        ColorFeature f{};
        convert(c.red, c.green, c.blue, f, clamp);
        return f;
    }
};

struct RecordRows : Rows {
    ColorFeature recordAt(std::size_t i) const {
        ColorFeature f;
        std::memcpy(&f, at(i), sizeof f);
        return f;
    }
    Channels channelsAt(std::size_t i) const {
        const unsigned char* p = at(i);
        return {p[offsetof(ColorFeature, red)], p[offsetof(ColorFeature, green)],
                p[offsetof(ColorFeature, blue)]};
    }
    ColorFeature colourAt(std::size_t i) const {
        ColorFeature f{};
        const Channels c = channelsAt(i);
        f.red = static_cast<std::uint8_t>(c.red);
        f.green = static_cast<std::uint8_t>(c.green);
        f.blue = static_cast<std::uint8_t>(c.blue);
        return f;
    }
};

template <class T>
T loadAt(const void* base, std::size_t stride, std::size_t i) {
    T x;
    std::memcpy(&x, static_cast<const unsigned char*>(base) + i * stride, sizeof x);
    return x;
}

}  // namespace varnelo::bulk
