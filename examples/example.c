/* SPDX-License-Identifier: MIT */
/* A host program: converts two colours, compares them with and without
 * alternatives, and prints what the library returns. */
#include <stdio.h>
#include <string.h>

#include "varnelo.h"

static void print_record(const char* name, const ColorFeature* f) {
    printf("%s: rgb(%u, %u, %u) max %u  c %.9g  m %.9g  y %.9g  k %.9g\n", name, f->red,
           f->green, f->blue, f->maxChannel, (double)f->c, (double)f->m, (double)f->y,
           (double)f->k);
}

int main(void) {
    ColorFeature a, b;
    AltColorList alts;
    float ratio = 0.0f;

    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    Rgb2Cmyk_Max(200, 100, 50, &a, 1);
    Rgb2Cmyk_Max(100, 50, 25, &b, 1);
    print_record("A", &a);
    print_record("B", &b);

    printf("rgb distance             %.9g\n", (double)cmp_featLv2(&a, &b, NULL));
    printf("line-through-black dist. %.9g\n",
           (double)cmp_featLv3PointToLine(&a, &b, NULL));
    printf("ink score, type 0        %.9g",
           (double)Cmp_FeatLv3CMYK(&a, &b, NULL, 0, &ratio));
    printf("  (ink ratio %.9g)\n", (double)ratio);

    /* Alternatives stand in for A: 0xRRGGBBxx, the low byte is ignored. */
    memset(&alts, 0, sizeof alts);
    alts.colors[0] = 0xFF000000u; /* red */
    alts.colors[1] = 0x64321900u; /* (100, 50, 25), B itself */
    alts.count = 2;
    printf("rgb distance, 2 alts     %.9g\n", (double)cmp_featLv2(&a, &b, &alts));
    printf("ink score, type 0, alts  %.9g",
           (double)Cmp_FeatLv3CMYK(&a, &b, &alts, 0, &ratio));
    printf("  (ink ratio %.9g, still A's own)\n", (double)ratio);
    return 0;
}
