/* SPDX-License-Identifier: MIT */
/* Compiled in every C and C++ dialect the header supports: its layout checks
 * run in each, and its helpers must compile without warnings. */
#include "varnelo.h"

int varnelo_header_dialect(void);

int varnelo_header_dialect(void) {
    AltColorList list;
    list.count = 31;
    list.colors[0] = varnelo_pack(1, 2, 3);
    return (int)varnelo_alternatives_read(&list) + (int)(list.colors[0] >> 24) +
           VARNELO_COMPARE_INK_LINE - VARNELO_COMPARE_LINE * 4;
}
