// SPDX-License-Identifier: MIT
// The varnelo tool's exit statuses, shared by every subcommand and listed in
// `varnelo --help`.
#pragma once

namespace varnelo {

constexpr int kDone = 0;
// A batch with lines that could not be used; every other line was answered.
constexpr int kBadLines = 1;
// A command line that cannot be used, or an input file that cannot be read.
constexpr int kUsageError = 2;
// Standard output could not be written (full device, closed pipe): the
// command stopped at the first failed write.
constexpr int kWriteFailed = 3;

// The lines of `varnelo --help` that explain the statuses above.
constexpr const char kStatusHelp[] =
    "exit status:\n"
    "  0  done (diff: every --fail-above and --fail-below condition held)\n"
    "  1  compare --batch, nearest --batch: some lines rejected (every other\n"
    "     line was answered);\n"
    "     diff: a --fail-above or --fail-below condition failed;\n"
    "     convert, gray and compare without --batch never give 1\n"
    "  2  bad command line, or an input file that cannot be read\n"
    "  3  cannot write the output (stopped at the first failed write)\n";

}  // namespace varnelo
