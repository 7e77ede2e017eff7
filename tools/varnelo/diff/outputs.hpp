// SPDX-License-Identifier: MIT
// The pictures varnelo diff writes, checked against its inputs before
// anything is read or written.
#pragma once

#include <string>

#include "options.hpp"

namespace varnelo::diff {

// False with `why` set when a picture would replace an input (by its name,
// through a symlink or a hard link) or both pictures name one file.
bool checkOutputs(const Options& o, std::string& why);

}  // namespace varnelo::diff
