// SPDX-License-Identifier: MIT
// The pictures varnelo diff writes, checked against its inputs before
// anything is read or written.
#pragma once

#include <string>

#include "options.hpp"

namespace varnelo::diff {

// False with `why` set when a picture would replace an input (by its name,
// through a symlink or a hard link) or two pictures name one file.
bool checkOutputs(const Options& o, std::string& why);

// Whether `output` would replace the existing file `input`: the same file by
// its name, through a symlink or through a hard link.
bool replaces(const std::string& output, const std::string& input);

}  // namespace varnelo::diff
