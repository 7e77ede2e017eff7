// Until the bulk library is part of the build: its calls used by varnelo
// diff, one colour at a time through the library's own exports.
#include <cstring>

#include "varnelo_bulk.h"

extern "C" {

const char* varnelo_status_message(int status) {
    return status == VARNELO_OK ? "ok" : "error";
}

int varnelo_convert(const uint8_t* rgb, size_t stride, size_t count, int32_t clamp,
                    ColorFeature* records, unsigned) {
    for (size_t i = 0; i < count; ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        const uint8_t* p = rgb + i * stride;
        Rgb2Cmyk_Max(p[0], p[1], p[2], &records[i], clamp);
    }
    return VARNELO_OK;
}

int varnelo_compare_records(int measure, int32_t compareType, const ColorFeature* a,
                            size_t aStride, const ColorFeature* b, size_t bStride,
                            size_t count, const AltColorList* alts, float* out,
                            float* ratios, unsigned) {
    for (size_t i = 0; i < count; ++i) {
        const auto* ra = reinterpret_cast<const ColorFeature*>(
            reinterpret_cast<const uint8_t*>(a) + i * aStride);
        const auto* rb = reinterpret_cast<const ColorFeature*>(
            reinterpret_cast<const uint8_t*>(b) + i * bStride);
        float ratio = 0;
        if (measure == VARNELO_MEASURE_RGB) out[i] = cmp_featLv2(ra, rb, alts);
        if (measure == VARNELO_MEASURE_LINE)
            out[i] = cmp_featLv3PointToLine(ra, rb, alts);
        if (measure == VARNELO_MEASURE_SCORE)
            out[i] = Cmp_FeatLv3CMYK(ra, rb, alts, compareType, &ratio);
        if (ratios != nullptr) ratios[i] = ratio;
    }
    return VARNELO_OK;
}

int varnelo_compare_rgb(int measure, int32_t compareType, const uint8_t* a,
                        size_t aStride, const uint8_t* b, size_t bStride, size_t count,
                        int32_t clamp, const AltColorList* alts, float* out,
                        float* ratios, unsigned) {
    for (size_t i = 0; i < count; ++i) {
        ColorFeature ra, rb;
        varnelo_convert(a + i * aStride, 3, 1, clamp, &ra, 1);
        varnelo_convert(b + i * bStride, 3, 1, clamp, &rb, 1);
        varnelo_compare_records(measure, compareType, &ra, 0, &rb, 0, 1, alts, out + i,
                                ratios != nullptr ? ratios + i : nullptr, 1);
    }
    return VARNELO_OK;
}
}
