/* SPDX-License-Identifier: MIT */
/* A C host of the bulk library, built with the flags pkg-config gives. */
#include <stdio.h>
#include <varnelo_bulk.h>

int main(void) {
    /* Three pixels, nearest of a palette of two. */
    const uint8_t pixels[9] = {250, 10, 10, 10, 240, 20, 128, 0, 0};
    const uint8_t palette[6] = {0, 255, 0, 255, 0, 0};
    size_t index[3];
    float distance[3];
    const int status = varnelo_nearest_rgb(VARNELO_MEASURE_RGB, 0, pixels, 3, 3, palette,
                                           3, 2, 1, NULL, 1, index, distance, 0);
    printf("bulk %s: %u %u %u\n", varnelo_status_message(status), (unsigned)index[0],
           (unsigned)index[1], (unsigned)index[2]);
    return status == VARNELO_OK && index[0] == 1 && index[1] == 0 && index[2] == 1 ? 0
                                                                                   : 1;
}
