// SPDX-License-Identifier: MIT
// Nearest-colour search cases of the bulk benchmark, and their table.
#pragma once

#include <map>
#include <string>

namespace bench {

void registerNearest();

// Prints the table from the fastest wall time of each case, in nanoseconds;
// false when a target is not met.
bool printNearestTable(const std::map<std::string, double>& ns);

}  // namespace bench
