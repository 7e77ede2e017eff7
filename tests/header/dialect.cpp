// SPDX-License-Identifier: MIT
// The same translation unit as C++.
#include "dialect.c"
