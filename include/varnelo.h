/* SPDX-License-Identifier: MIT */
/*
 * varnelo.h - colour comparison in ink and in light.
 *
 * Varnelo converts red-green-blue colours into cyan-magenta-yellow-black ink
 * fractions, measures how far two colours lie apart in three ways, rates one
 * colour's ink against another's and relates a gray level to a reference
 * density.
 *
 * Conventions, for every function below:
 *  - Results are IEEE single precision.  Internally everything is computed in
 *    IEEE double precision, one rounding per operation and no fused
 *    multiply-add, so a result is the same to the last bit on every platform.
 *    A NaN result or out-parameter is always the quiet NaN 0x7FC00000.
 *  - Nothing is validated: every pointer must be valid, except the list
 *    pointer, which may be NULL (no alternative colours).
 *  - No function allocates memory, keeps state, logs or reports errors.  Every
 *    function is reentrant and may be called from any number of threads at
 *    once; the only writes go to storage the caller passes in (the record
 *    filled by Rgb2Cmyk_Max, *inkRatio, *gray), which concurrent calls must
 *    not share.
 *  - Records are never retained after a call returns.
 */
#ifndef VARNELO_H
#define VARNELO_H

#include <stddef.h>
#include <stdint.h>

#define VARNELO_VERSION_MAJOR 1
#define VARNELO_VERSION_MINOR 0
#define VARNELO_VERSION_PATCH 0

/* Hosts of the static library define VARNELO_STATIC (its CMake package does):
 * nothing is exported or imported then. */
#if defined(_WIN32) || defined(__CYGWIN__)
#    if defined(VARNELO_STATIC)
#        define VARNELO_API
#    elif defined(VARNELO_BUILDING)
#        define VARNELO_API __declspec(dllexport)
#    else
#        define VARNELO_API __declspec(dllimport)
#    endif
#    define VARNELO_CALL __cdecl
#elif defined(__GNUC__) && defined(VARNELO_BUILDING) && !defined(VARNELO_STATIC)
#    define VARNELO_API __attribute__((visibility("default")))
#    define VARNELO_CALL
#else
#    define VARNELO_API
#    define VARNELO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * ColorFeature: one colour, both as ink fractions and as colour bytes.
 * 48 bytes, 4-byte alignment; byte offsets are given on the left.
 */
typedef struct ColorFeature {
    /*  0 */ float c;               /* cyan ink fraction, nominally 0 to 1 */
    /*  4 */ float m;               /* magenta ink fraction */
    /*  8 */ float y;               /* yellow ink fraction */
    /* 12 */ float k;               /* black ink fraction */
    /* 16 */ uint8_t reserved0[4];  /* the host's; never read or written */
    /* 20 */ uint8_t blue;          /* blue channel, 0 to 255 */
    /* 21 */ uint8_t green;         /* green channel */
    /* 22 */ uint8_t red;           /* red channel */
    /* 23 */ uint8_t reserved1;     /* the host's; as in a B,G,R,x pixel */
    /* 24 */ uint32_t reserved2;    /* the host's */
    /* 28 */ float best;            /* running best of a comparison's own working
                                       record; never read from a host's record */
    /* 32 */ uint32_t reserved3[3]; /* the host's */
    /* 44 */ uint8_t maxChannel;    /* largest of red, green, blue */
    /* 45 */ uint8_t padding[3];    /* fill to 48 bytes; never touched */
} ColorFeature;

/*
 * PackedColor: red in bits 24-31, green in 16-23, blue in 8-15; bits 0-7
 * are ignored.  0x00FF00xx is pure green whatever xx holds.
 * VARNELO_PACK(red, green, blue) makes one from the low 8 bits of each.
 */
typedef uint32_t PackedColor;
#define VARNELO_PACK(red, green, blue)                                                   \
    ((PackedColor)((((uint32_t)(red)&0xFFu) << 24) | (((uint32_t)(green)&0xFFu) << 16) | \
                   (((uint32_t)(blue)&0xFFu) << 8)))

/* Compare types of Cmp_FeatLv3CMYK: the distance d of the score
 * (1 - d) * ratio.  Any other value scores the ratio alone, as
 * VARNELO_COMPARE_RATIO does. */
#define VARNELO_COMPARE_RGB 0      /* d = cmp_featLv2 */
#define VARNELO_COMPARE_LINE 1     /* d = cmp_featLv3PointToLine */
#define VARNELO_COMPARE_RATIO 2    /* no distance: the ratio alone */
#define VARNELO_COMPARE_INK_LINE 4 /* d = the distance of b's ink from a's ink line */

/* The most alternative colours an AltColorList holds. */
#define VARNELO_MAX_ALTERNATIVES 30

/* The two helpers below: static inline, plain static where C89 has no inline. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#    define VARNELO_HELPER static inline
#elif defined(__GNUC__)
#    define VARNELO_HELPER static __inline__
#elif defined(_MSC_VER)
#    define VARNELO_HELPER static __inline
#else
#    define VARNELO_HELPER static
#endif

/*
 * AltColorList: colours that may stand in for the first colour of a
 * comparison.  128 bytes, 4-byte alignment.  count 0 means the same as a
 * NULL list; a count above 30 is treated as 30, so nothing beyond the 128
 * bytes is ever read.
 */
typedef struct AltColorList {
    /*   0 */ uint32_t header;                              /* the host's; never read */
    /*   4 */ PackedColor colors[VARNELO_MAX_ALTERNATIVES]; /* at byte 4 + 4 * i */
    /* 124 */ uint8_t count;      /* valid entries in colors, 0 to 30 */
    /* 125 */ uint8_t padding[3]; /* fill to 128 bytes; never touched */
} AltColorList;

/* varnelo_pack: VARNELO_PACK as a function. */
VARNELO_HELPER PackedColor varnelo_pack(uint32_t red, uint32_t green, uint32_t blue) {
    return VARNELO_PACK(red, green, blue);
}

/* varnelo_alternatives_read: how many entries of list the comparisons read,
 * 0 to VARNELO_MAX_ALTERNATIVES; 0 for NULL. */
VARNELO_HELPER unsigned varnelo_alternatives_read(const AltColorList* list) {
    unsigned count = 0;
    if (list) count = list->count;
    return count < VARNELO_MAX_ALTERNATIVES ? count : VARNELO_MAX_ALTERNATIVES;
}
#undef VARNELO_HELPER

/*
 * Rgb2Cmyk_Max: fills *record from a red-green-blue colour, taking black
 * from the largest channel:
 *     c = 1 - red / max, m = 1 - green / max, y = 1 - blue / max,
 *     k = 1 - max * (1/255 as a single-precision constant)
 * Black (max = 0) gives c = m = y = 0, k = 1.  A largest channel of 255
 * gives k = -5.9138983e-08, not 0.  With clamp non-zero every fraction
 * below 0.004 is raised to 0.004.  Only the low 8 bits of each channel
 * count.  Results: c, m and y within 0 to 1, k within -5.9138983e-08 to 1
 * (0.004 to 1 with clamp); never NaN.
 * Reads nothing from *record.  Writes c, m, y, k, blue, green, red and
 * maxChannel; every other byte of the record (best and the reserved
 * fields) keeps its value.  Reentrant: concurrent calls must not share
 * the record.
 */
VARNELO_API void VARNELO_CALL Rgb2Cmyk_Max(uint8_t red, uint8_t green, uint8_t blue,
                                           ColorFeature* record, int32_t clamp);

/*
 * cmp_featLv2: Euclidean distance between the colour bytes of a and b,
 * scaled to 0-1 per channel, from 0 (equal bytes) to 1.0 (capped: the raw
 * distance reaches sqrt(3)); never NaN.  Each alternative colour in list
 * (NULL for none) is also measured in place of a, and the smallest
 * distance is returned.  Reads only red, green and blue of a and b, and
 * count and colors of the list; writes nothing.  Reentrant.
 */
VARNELO_API float VARNELO_CALL cmp_featLv2(const ColorFeature* a, const ColorFeature* b,
                                           const AltColorList* list);

/*
 * cmp_featLv3PointToLine: distance of b's colour from the line that runs
 * from black through a's colour, 0 to 1.0 (capped), so the measure reacts to
 * hue and saturation, not intensity.  b equal to a gives 0; a uniformly
 * brighter or darker version of a lies on the line and gives 0 up to
 * rounding: for channels that are exact multiples of a's, below 6e-07
 * (about 2e-08 for doubled channels).  When a or b is black the
 * line is undefined and the distance counts as 1.0 (or the best
 * alternative's), so the result is never NaN.  Alternatives work as in
 * cmp_featLv2.  Reads only red, green and blue of a and b, and count and
 * colors of the list; writes nothing.  Reentrant.
 */
VARNELO_API float VARNELO_CALL cmp_featLv3PointToLine(const ColorFeature* a,
                                                      const ColorFeature* b,
                                                      const AltColorList* list);

/*
 * Cmp_FeatLv3CMYK: rates b's ink against a's.  The ink ratio is the
 * smallest of b.x / a.x over the four inks, each fraction first raised to
 * at least 0.01, so for fractions within 0 to 1 it lies within 0.01 and
 * 100.  compareType chooses a distance d, and the score is (1 - d) * ratio:
 *     VARNELO_COMPARE_RGB (0)       d = cmp_featLv2(a, b, NULL)
 *     VARNELO_COMPARE_LINE (1)      d = cmp_featLv3PointToLine(a, b, NULL)
 *     VARNELO_COMPARE_INK_LINE (4)  d = the distance of b's ink from the line
 *                                   through no ink and a's ink
 *     VARNELO_COMPARE_RATIO (2), or any other value: score = ratio
 * Equal records with finite inks and no list score 1.0, except where the
 * line of the distance is undefined: under type 1 when their colour is
 * black, under type 4 when all four inks are 0.  The distance then counts
 * as 1.0 and the score is 0.  The score is never below 0 and exceeds 1.0
 * only when b carries more of every ink than a.  Alternative colours (converted
 * with the floor) stand in for a, and the largest score is returned.
 * *inkRatio is always written and ends holding a's own ratio, even when an
 * alternative won.  Fractions that are NaN or infinite can give a NaN ratio
 * or score; records filled by Rgb2Cmyk_Max never do.  Reads c, m, y, k of
 * a and b, for types 0 and 1 also their colour bytes, and count and colors
 * of the list.  Writes only *inkRatio (never read).  Reentrant: concurrent
 * calls must not share *inkRatio.
 */
VARNELO_API float VARNELO_CALL Cmp_FeatLv3CMYK(const ColorFeature* a,
                                               const ColorFeature* b,
                                               const AltColorList* list,
                                               int32_t compareType, float* inkRatio);

/*
 * Cmp_FeatLv3Gray: turns the gray level *gray (0 black to 255 white) into a
 * density 1 - *gray / 255, divides it by *refDensity, stores the quotient
 * in *gray and returns (1 - quotient) * 255: 0 when the density equals the
 * reference, positive when the gray is lighter, negative when darker.  A
 * zero reference gives an infinite or NaN quotient and result, as IEEE
 * division does, and a NaN level or reference gives NaN.
 * Reads *gray and *refDensity, then writes *gray; both may point to the
 * same float.  Reentrant: concurrent calls must not share *gray.
 */
VARNELO_API float VARNELO_CALL Cmp_FeatLv3Gray(float* gray, const float* refDensity);

/* fnVarnelo: returns 42; touches nothing.  A cheap check that the library
 * is loaded and callable. */
VARNELO_API int32_t VARNELO_CALL fnVarnelo(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layouts above are shared byte for byte with separately built hosts.
 * C89, C99 and C++98 have no static assertion: an array of negative size
 * fails instead, and alignment is the offset after a char. */
#if (defined(__cplusplus) && \
     (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L)))
#    define VARNELO_LAYOUT_CHECK(cond, name) static_assert(cond, #    name)
#    define VARNELO_ALIGNOF(t) alignof(t)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#    define VARNELO_LAYOUT_CHECK(cond, name) _Static_assert(cond, #    name)
#    define VARNELO_ALIGNOF(t) _Alignof(t)
#else
#    define VARNELO_LAYOUT_CHECK(cond, name) \
        typedef char varnelo_check_##name[(cond) ? 1 : -1]
#    define VARNELO_ALIGNOF(t) offsetof(struct varnelo_align_##t, t_)
struct varnelo_align_ColorFeature {
    char c_;
    ColorFeature t_;
};
struct varnelo_align_AltColorList {
    char c_;
    AltColorList t_;
};
#endif

VARNELO_LAYOUT_CHECK(sizeof(ColorFeature) == 48, color_feature_size);
VARNELO_LAYOUT_CHECK(VARNELO_ALIGNOF(ColorFeature) == 4, color_feature_align);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, c) == 0, cf_c);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, m) == 4, cf_m);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, y) == 8, cf_y);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, k) == 12, cf_k);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, reserved0) == 16, cf_reserved0);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, blue) == 20, cf_blue);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, green) == 21, cf_green);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, red) == 22, cf_red);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, reserved1) == 23, cf_reserved1);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, reserved2) == 24, cf_reserved2);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, best) == 28, cf_best);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, reserved3) == 32, cf_reserved3);
VARNELO_LAYOUT_CHECK(offsetof(ColorFeature, maxChannel) == 44, cf_max);
VARNELO_LAYOUT_CHECK(sizeof(PackedColor) == 4, packed_color_size);
VARNELO_LAYOUT_CHECK(sizeof(AltColorList) == 128, alt_color_list_size);
VARNELO_LAYOUT_CHECK(VARNELO_ALIGNOF(AltColorList) == 4, alt_list_align);
VARNELO_LAYOUT_CHECK(offsetof(AltColorList, header) == 0, acl_header);
VARNELO_LAYOUT_CHECK(offsetof(AltColorList, colors) == 4, acl_colors);
VARNELO_LAYOUT_CHECK(offsetof(AltColorList, count) == 124, acl_count);
VARNELO_LAYOUT_CHECK(sizeof(float) == 4, float_is_binary32);

#undef VARNELO_LAYOUT_CHECK
#undef VARNELO_ALIGNOF

#endif /* VARNELO_H */
