// SPDX-License-Identifier: MIT
// Red-green-blue to ink fractions, black taken from the largest channel.
#include "kernels.hpp"
#include "measures.hpp"

namespace varnelo {

void convert(unsigned red, unsigned green, unsigned blue, ColorFeature& record,
             bool clamp) {
    const Channels c{red & 0xFFu, green & 0xFFu, blue & 0xFFu};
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
// would index the reciprocal table out of bounds.  So the byte goes through
// something no compiler may see through before it is masked: an empty asm
// statement that may change it (GCC, clang), else a volatile one-byte store
// and load.  Either way the mask stays and the value is the low 8 bits.
unsigned lowByte(std::uint8_t channel) {
#if defined(__GNUC__)
    unsigned value = channel;
    __asm__("" : "+r"(value));
    return value & 0xFFu;
#else
    volatile std::uint8_t byte = channel;
    return byte;
#endif
}

}  // namespace
}  // namespace varnelo

extern "C" VARNELO_API void VARNELO_CALL Rgb2Cmyk_Max(uint8_t red, uint8_t green,
                                                      uint8_t blue, ColorFeature* record,
                                                      int32_t clamp) {
    using varnelo::lowByte;
    varnelo::convert(lowByte(red), lowByte(green), lowByte(blue), *record, clamp != 0);
}
