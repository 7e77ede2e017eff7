// Exit statuses of varnelo diff.
#pragma once

namespace varnelo::diff {

constexpr int kPassed = 0;      // every --fail-above / --fail-below condition holds
constexpr int kFailed = 1;      // a condition does not hold
constexpr int kUnusable = 2;    // bad command line, or an input that cannot be used
constexpr int kNotWritten = 3;  // an output picture could not be written

}  // namespace varnelo::diff
