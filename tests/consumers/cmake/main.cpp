// SPDX-License-Identifier: MIT
// Converts two colours and measures them through the installed libraries.
#include <varnelo.h>
#include <varnelo_bulk.h>

#if defined(VARNELO_EXPECT_STATIC) && !defined(VARNELO_STATIC)
#    error "the static package does not define VARNELO_STATIC for its hosts"
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>

// Measures one pair of colours through the per-call exports and again through the bulk library,
// prints the values, and returns 0 only if they match the expected numbers and each other exactly.
// The second colour is the first with each channel halved, and the expected score and ratio for
// that pair are 1.
int main() {
    ColorFeature a, b;
    // Rgb2Cmyk_Max fills part of the record, so the rest is zeroed before the comparisons receive
    // it.
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    Rgb2Cmyk_Max(200, 100, 50, &a, 1);
    Rgb2Cmyk_Max(100, 50, 25, &b, 1);
    float ratio = 0.0f;
    const float score = Cmp_FeatLv3CMYK(&a, &b, nullptr, 1, &ratio);
    std::printf("fnVarnelo %d m %.9g line %.9g score %.9g ratio %.9g\n", fnVarnelo(),
                static_cast<double>(a.m),
                static_cast<double>(cmp_featLv3PointToLine(&a, &b, nullptr)),
                static_cast<double>(score), static_cast<double>(ratio));
    // The same pair through the bulk library, from its colour bytes.
    const std::uint8_t rgb[6] = {200, 100, 50, 100, 50, 25};
    // One row per side: both start in the same array, the second three bytes on.
    float bulkScore = 0.0f, bulkRatio = 0.0f;
    const int status = varnelo_compare_rgb(VARNELO_MEASURE_SCORE, 1, rgb, 3, rgb + 3, 3,
                                           1, 1, nullptr, &bulkScore, &bulkRatio, 0);
    std::printf("bulk %s score %.9g\n", varnelo_status_message(status),
                static_cast<double>(bulkScore));
    // Green is half of the largest channel, 100 of 200, so m is exactly 0.5 and needs no
    // tolerance.
    return fnVarnelo() == 42 && a.m == 0.5f && score == 1.0f && ratio == 1.0f &&
                   status == VARNELO_OK && bulkScore == score && bulkRatio == ratio
               ? 0
               : 1;
}
