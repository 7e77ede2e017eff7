// SPDX-License-Identifier: MIT
// Status messages and the version.
#include "varnelo_bulk.h"

// Maps a status code to a string literal, so the pointer stays valid for the life of the library
// and must not be freed. A value without a case of its own, negative ones included, falls to the
// default text, so the result is never null.
extern "C" VARNELO_BULK_API const char* VARNELO_CALL varnelo_status_message(int status) {
    switch (status) {
        case VARNELO_OK:
            return "success";
        case VARNELO_E_NULL:
            return "a pointer is NULL while its count is not 0";
        case VARNELO_E_STRIDE:
            return "a stride is neither 0 nor at least one row";
        case VARNELO_E_MEASURE:
            return "the measure is none of VARNELO_MEASURE_RGB, _LINE or _SCORE";
        case VARNELO_E_K:
            return "k is 0 or larger than the palette";
        case VARNELO_E_ALTERNATIVES:
            return "the list of alternatives holds more than 30 colours";
        case VARNELO_E_OVERLAP:
            return "an output overlaps an input or another output";
        case VARNELO_E_SIZE:
            return "an array's size does not fit in memory";
        case VARNELO_E_MEMORY:
            return "working memory could not be had";
        default:
            return "unknown status code";
    }
}

// Packs the three parts so that versions compare as plain integers while minor and patch stay
// below 100: 2.3.4 would give 20304.
extern "C" VARNELO_BULK_API int VARNELO_CALL varnelo_bulk_version(void) {
    return VARNELO_VERSION_MAJOR * 10000 + VARNELO_VERSION_MINOR * 100 +
           VARNELO_VERSION_PATCH;
}
