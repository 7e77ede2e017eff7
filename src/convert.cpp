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

namespace {

// A uint8_t argument fills the low 8 bits of its register or stack slot on
// every ABI; what the caller leaves above them is unspecified (hosts declaring
// the channels `unsigned` pass wider values).  Compilers may assume the slot
// already holds the extended byte and use it unmasked, as clang does, which
// would index the reciprocal table out of bounds.  A volatile byte is a real
// one-byte store and load that no compiler may see through, so the value
// read back is the low 8 bits whatever the slot held.
unsigned lowByte(std::uint8_t channel) {
    volatile std::uint8_t byte = channel;
    return byte;
}

}  // namespace
}  // namespace varnelo

extern "C" VARNELO_API void VARNELO_CALL Rgb2Cmyk_Max(uint8_t red, uint8_t green,
                                                      uint8_t blue, ColorFeature* record,
                                                      int32_t clamp) {
    using varnelo::lowByte;
    varnelo::convert(lowByte(red), lowByte(green), lowByte(blue), *record, clamp != 0);
}
