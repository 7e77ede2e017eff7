/* SPDX-License-Identifier: MIT */
/* A C host built with the flags pkg-config gives for an installed Varnelo. */
#include <stdio.h>
#include <string.h>
#include <varnelo.h>

#if defined(VARNELO_EXPECT_STATIC) && !defined(VARNELO_STATIC)
#    error "the static varnelo.pc does not define VARNELO_STATIC"
#endif

int main(void) {
    float gray = 100.0f;
    const float reference = 0.5f;
    const float shortfall = Cmp_FeatLv3Gray(&gray, &reference);
    unsigned int qbits, sbits;
    memcpy(&qbits, &gray, sizeof qbits);
    memcpy(&sbits, &shortfall, sizeof sbits);
    printf("fnVarnelo %d quotient %.9g shortfall %.9g\n", (int)fnVarnelo(), (double)gray,
           (double)shortfall);
    /* 1.2156862 and -54.99999, bit for bit */
    return fnVarnelo() == 42 && qbits == 0x3F9B9B9Bu && sbits == 0xC25BFFFDu ? 0 : 1;
}
