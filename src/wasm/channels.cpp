// SPDX-License-Identifier: MIT
// Rgb2Cmyk_Max as the WebAssembly module exports it.  WebAssembly passes each
// channel as a 32-bit integer, and the compiler trusts the caller to have cut
// it to 8 bits; JavaScript passes whatever number it holds.  So the export
// takes the integers and keeps their low 8 bits, as the header promises, and
// the library's own function (renamed for this build) gets bytes.
#include <cstdint>

struct ColorFeature;

extern "C" void varnelo_rgb2cmyk_bytes(std::uint8_t red, std::uint8_t green,
                                       std::uint8_t blue, ColorFeature* record,
                                       std::int32_t clamp);

extern "C" void Rgb2Cmyk_Max(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                             ColorFeature* record, std::int32_t clamp) {
    varnelo_rgb2cmyk_bytes(static_cast<std::uint8_t>(red & 0xFFu),
                           static_cast<std::uint8_t>(green & 0xFFu),
                           static_cast<std::uint8_t>(blue & 0xFFu), record, clamp);
}
