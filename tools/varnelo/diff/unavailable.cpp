// SPDX-License-Identifier: MIT
// varnelo diff in a build without libpng and libtiff.
#include "arguments.hpp"
#include "commands.hpp"

namespace varnelo {

int runDiff(int, char**) {
    return usageError("diff", "this varnelo was built without libpng and libtiff");
}

}  // namespace varnelo
