// SPDX-License-Identifier: MIT
// varnelo nearest and remap in a build without libpng and libtiff, which
// also leaves out the bulk library they search with.
#include "arguments.hpp"
#include "commands.hpp"

namespace varnelo {

int runNearest(int, char**) {
    return usageError("nearest", "this varnelo was built without libpng and libtiff");
}

int runRemap(int, char**) {
    return usageError("remap", "this varnelo was built without libpng and libtiff");
}

}  // namespace varnelo
