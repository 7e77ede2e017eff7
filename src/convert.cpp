// Red-green-blue to ink fractions, black taken from the largest channel.
#include <algorithm>

#include "constants.hpp"
#include "measures.hpp"

namespace varnelo {

void convert(unsigned red, unsigned green, unsigned blue, ColorFeature& record,
             bool clamp) {
    const unsigned r = red & 0xFFu, g = green & 0xFFu, b = blue & 0xFFu;
    const unsigned max = std::max({r, g, b});
    record.red = static_cast<std::uint8_t>(r);
    record.green = static_cast<std::uint8_t>(g);
    record.blue = static_cast<std::uint8_t>(b);
    record.maxChannel = static_cast<std::uint8_t>(max);
    float c = 0.0f, m = 0.0f, y = 0.0f, k = 1.0f;
    if (max != 0) {
        const double dmax = max;
        c = static_cast<float>(1.0 - r / dmax);
        m = static_cast<float>(1.0 - g / dmax);
        y = static_cast<float>(1.0 - b / dmax);
        // A product with the single-precision 1/255, not a division by 255.
        k = static_cast<float>(1.0 - dmax * static_cast<double>(kInv255));
    }
    if (clamp) {
        c = std::max(c, kConvFloor);
        m = std::max(m, kConvFloor);
        y = std::max(y, kConvFloor);
        k = std::max(k, kConvFloor);
    }
    record.c = c;
    record.m = m;
    record.y = y;
    record.k = k;
}

}  // namespace varnelo

extern "C" VARNELO_API void VARNELO_CALL Rgb2Cmyk_Max(uint8_t red, uint8_t green,
                                                      uint8_t blue, ColorFeature* record,
                                                      int32_t clamp) {
    varnelo::convert(red, green, blue, *record, clamp != 0);
}
