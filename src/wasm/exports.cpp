// SPDX-License-Identifier: MIT
// The WebAssembly module's calls for the JavaScript package: one colour pair
// per call, channels as arguments, so that a comparison from JavaScript is a
// single call with no copying.  The records and the list live here;
// JavaScript reads the results the library leaves in them.
#include <cstddef>

#include "varnelo.h"

namespace {

ColorFeature recordA, recordB;
AltColorList list;
float extra;  // a score's ink ratio, a gray level's quotient

void fill(ColorFeature& r, uint32_t red, uint32_t green, uint32_t blue, int32_t clamp) {
    Rgb2Cmyk_Max(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                 static_cast<uint8_t>(blue), &r, clamp);
}

// The distances read nothing but the colour bytes.
void colours(ColorFeature& r, uint32_t red, uint32_t green, uint32_t blue) {
    r.red = static_cast<uint8_t>(red);
    r.green = static_cast<uint8_t>(green);
    r.blue = static_cast<uint8_t>(blue);
}

const AltColorList* alternatives() { return list.count == 0 ? nullptr : &list; }

using Distance = float(VARNELO_CALL*)(const ColorFeature*, const ColorFeature*,
                                      const AltColorList*);

float distanceOf(Distance measure, uint32_t ar, uint32_t ag, uint32_t ab, uint32_t br,
                 uint32_t bg, uint32_t bb) {
    colours(recordA, ar, ag, ab);
    colours(recordB, br, bg, bb);
    return measure(&recordA, &recordB, alternatives());
}

}  // namespace

#define VJS_EXPORT(name) extern "C" __attribute__((export_name(#name)))

VJS_EXPORT(vjs_record_a) ColorFeature* vjs_record_a() { return &recordA; }
VJS_EXPORT(vjs_extra) float* vjs_extra() { return &extra; }
VJS_EXPORT(vjs_list) AltColorList* vjs_list() { return &list; }
VJS_EXPORT(vjs_max_alternatives) uint32_t vjs_max_alternatives() {
    return VARNELO_MAX_ALTERNATIVES;
}

// Sets the alternatives: count of them, then each by vjs_set_alternative.
VJS_EXPORT(vjs_set_alternatives) void vjs_set_alternatives(uint32_t count) {
    list.count = static_cast<uint8_t>(
        count <= VARNELO_MAX_ALTERNATIVES ? count : VARNELO_MAX_ALTERNATIVES);
}
VJS_EXPORT(vjs_set_alternative)
void vjs_set_alternative(uint32_t i, uint32_t red, uint32_t green, uint32_t blue) {
    if (i < VARNELO_MAX_ALTERNATIVES) list.colors[i] = VARNELO_PACK(red, green, blue);
}

// Fills *vjs_record_a() and returns its largest channel.
VJS_EXPORT(vjs_convert)
uint32_t vjs_convert(uint32_t red, uint32_t green, uint32_t blue, int32_t clamp) {
    fill(recordA, red, green, blue, clamp);
    return recordA.maxChannel;
}

VJS_EXPORT(vjs_rgb_distance)
float vjs_rgb_distance(uint32_t ar, uint32_t ag, uint32_t ab, uint32_t br, uint32_t bg,
                       uint32_t bb) {
    return distanceOf(cmp_featLv2, ar, ag, ab, br, bg, bb);
}

VJS_EXPORT(vjs_line_distance)
float vjs_line_distance(uint32_t ar, uint32_t ag, uint32_t ab, uint32_t br, uint32_t bg,
                        uint32_t bb) {
    return distanceOf(cmp_featLv3PointToLine, ar, ag, ab, br, bg, bb);
}

// The score; its ink ratio is left in *vjs_extra().
VJS_EXPORT(vjs_compare_cmyk)
float vjs_compare_cmyk(uint32_t ar, uint32_t ag, uint32_t ab, uint32_t br, uint32_t bg,
                       uint32_t bb, int32_t compareType, int32_t clamp) {
    fill(recordA, ar, ag, ab, clamp);
    fill(recordB, br, bg, bb, clamp);
    return Cmp_FeatLv3CMYK(&recordA, &recordB, alternatives(), compareType, &extra);
}

// The shortfall; the quotient is left in *vjs_extra().
VJS_EXPORT(vjs_gray) float vjs_gray(float level, float refDensity) {
    extra = level;
    return Cmp_FeatLv3Gray(&extra, &refDensity);
}
