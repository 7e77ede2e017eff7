// SPDX-License-Identifier: MIT
// varnelo diff REFDIR TESTDIR: the files of two directories paired by their
// relative paths and compared in parallel, one line a pair in path order as
// soon as every pair before it is done, then a summary.
#pragma once

#include <string>

#include "options.hpp"

namespace varnelo::diff {

enum class Inputs { Files, Directories, Mixed };

// Directories when both inputs are; Mixed, with `why` set, when only one is.
Inputs inputKind(const Options& o, std::string& why);

// The exit status: the worst over the pairs (see kDiffHelp).
int runFolders(const Options& o);

}  // namespace varnelo::diff
