/* SPDX-License-Identifier: MIT */
/* A host of the bulk library: the distance of every pixel of a row to a
 * reference colour, and each pixel's nearest colour in a small palette. */
#include <stdio.h>

#include "varnelo_bulk.h"

int main(void) {
    /* Four RGBA pixels: a stride of 4 bytes skips the alpha. */
    const uint8_t pixels[16] = {200, 100, 50, 255, 100, 50,  25,  255,
                                0,   0,   0,  255, 250, 250, 240, 128};
    const uint8_t reference[3] = {200, 100, 50};
    const uint8_t palette[9] = {255, 255, 255, 0, 0, 0, 180, 90, 40};
    float distance[4], best[4];
    size_t index[4];
    int status;
    size_t i;

    /* Stride 0: the one reference colour against every pixel. */
    status = varnelo_compare_rgb(VARNELO_MEASURE_RGB, 0, reference, 0, pixels, 4, 4, 1,
                                 NULL, distance, NULL, 0);
    if (status != VARNELO_OK) {
        fprintf(stderr, "compare: %s\n", varnelo_status_message(status));
        return 1;
    }
    status = varnelo_nearest_rgb(VARNELO_MEASURE_RGB, 0, pixels, 4, 4, palette, 3, 3, 1,
                                 NULL, 1, index, best, 0);
    if (status != VARNELO_OK) {
        fprintf(stderr, "nearest: %s\n", varnelo_status_message(status));
        return 1;
    }
    for (i = 0; i < 4; ++i)
        printf("pixel %u: distance %.6f, nearest palette colour %u at %.6f\n",
               (unsigned)i, (double)distance[i], (unsigned)index[i], (double)best[i]);
    return 0;
}
