// SPDX-License-Identifier: MIT
// The tool's subcommands: each takes the arguments after its name, prints
// its help for --help and gives an exit status of status.hpp.  Output goes
// through emit() (output.hpp); main() flushes it at the end and turns a
// failed write into kWriteFailed, so a command that writes only a little
// need not check each write.
#pragma once

namespace varnelo {

int runConvert(int argc, char** argv);
int runCompare(int argc, char** argv);
int runGray(int argc, char** argv);
int runDiff(int argc, char** argv);  // diff/
int runNearest(int argc, char** argv);
int runRemap(int argc, char** argv);

}  // namespace varnelo
