/* SPDX-License-Identifier: MIT */
/* A host as an MSVC project builds it: linked against Varnelo.lib alone.
 * There is no C runtime here, so the entry point is its own and the exit
 * status is the answer: 0 when every call through the import library gave
 * the expected bits. */
#include <varnelo.h>

/* The compiler's marker that floating point is used; the C runtime defines it. */
int _fltused = 0;

static unsigned bitsOf(float f) {
    union {
        float f;
        unsigned u;
    } v;
    v.f = f;
    return v.u;
}

int __cdecl varnelo_host_entry(void) {
    /* Static: zeroed without a call to the runtime's memset. */
    static ColorFeature a, b;
    float gray = 100.0f, ratio = 0.0f;
    const float reference = 0.5f;
    int failures = 0;

    Rgb2Cmyk_Max(200, 100, 50, &a, 1);
    Rgb2Cmyk_Max(100, 50, 25, &b, 1);
    failures += fnVarnelo() != 42;
    failures += a.m != 0.5f;
    failures += bitsOf(cmp_featLv2(&a, &b, NULL)) != 0x3EE60700u;
    failures += cmp_featLv3PointToLine(&a, &b, NULL) != 0.0f;
    failures += Cmp_FeatLv3CMYK(&a, &b, NULL, 2, &ratio) != 1.0f || ratio != 1.0f;
    failures += bitsOf(Cmp_FeatLv3Gray(&gray, &reference)) != 0xC25BFFFDu;
    failures += bitsOf(gray) != 0x3F9B9B9Bu;
    return failures;
}
