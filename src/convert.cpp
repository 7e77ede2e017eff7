// Red-green-blue to ink fractions, black taken from the largest channel.
#include "kernels.hpp"
#include "measures.hpp"

namespace varnelo {

void convert(unsigned red, unsigned green, unsigned blue, ColorFeature& record,
             bool clamp) {
    const Rgb c{red & 0xFFu, green & 0xFFu, blue & 0xFFu};
    Inks u = convertedInks(c);
    if (clamp) u = atLeast(u, kConvFloor);
    record.red = static_cast<std::uint8_t>(c.red);
    record.green = static_cast<std::uint8_t>(c.green);
    record.blue = static_cast<std::uint8_t>(c.blue);
    record.maxChannel = static_cast<std::uint8_t>(largestChannel(c));
    record.c = u.c;
    record.m = u.m;
    record.y = u.y;
    record.k = u.k;
}

}  // namespace varnelo

extern "C" VARNELO_API void VARNELO_CALL Rgb2Cmyk_Max(uint8_t red, uint8_t green,
                                                      uint8_t blue, ColorFeature* record,
                                                      int32_t clamp) {
    varnelo::convert(red, green, blue, *record, clamp != 0);
}
