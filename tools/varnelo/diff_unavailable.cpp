// SPDX-License-Identifier: MIT
// varnelo diff in a build without libpng and libtiff.
#include <cstdio>

#include "diff.hpp"
#include "diff_status.hpp"

int runDiff(int, char**) {
    std::fprintf(stderr,
                 "varnelo diff: this varnelo was built without libpng and libtiff\n");
    return varnelo::diff::kUnusable;
}
