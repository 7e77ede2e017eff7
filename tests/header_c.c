/* Compiled as C99 and C11: the header's own layout checks run here too. */
#include "varnelo.h"

int varnelo_header_compiles_as_c(void) { return (int)sizeof(ColorFeature); }
