// SPDX-License-Identifier: MIT
// Exit statuses of varnelo diff: the tool's own, read as a check's verdict.
#pragma once

#include "status.hpp"

namespace varnelo::diff {

constexpr int kPassed = kDone;  // every --fail-above / --fail-below condition holds
constexpr int kFailed = 1;      // a condition does not hold
constexpr int kUnusable =
    kUsageError;  // bad command line, or an input that cannot be used
constexpr int kNotWritten = kWriteFailed;  // an output could not be written

}  // namespace varnelo::diff
