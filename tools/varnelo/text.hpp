// SPDX-License-Identifier: MIT
// Message text: pieces joined, and text from the user (arguments, lines of
// a batch file) shown back safe on a terminal and of bounded length,
// whatever it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A macro's value as a string literal, for help texts.
#define VARNELO_STRING(x) #x
#define VARNELO_EXPAND(x) VARNELO_STRING(x)

namespace varnelo {

// The pieces joined in one string.  (Chains of `"literal" + std::string`
// also make GCC 12 warn of overlapping copies that cannot happen.)
template <typename... Pieces>
std::string cat(const Pieces&... pieces) {
    const std::string_view views[] = {std::string_view(pieces)...};
    std::size_t size = 0;
    for (std::string_view v : views) size += v.size();
    std::string out;
    out.reserve(size);
    for (std::string_view v : views) out.append(v);
    return out;
}

// The most characters quoted() writes between its quotes.
constexpr std::size_t kQuoteLimit = 60;

// `text` in single quotes: printable ASCII as it is, except that \ and '
// are written \\ and \'; tab, newline and carriage return as \t, \n, \r;
// every other byte (controls, ESC, NUL, bytes above 0x7E) as \xNN.  Text
// that needs more than kQuoteLimit characters is cut there and followed by
// "... (N bytes)", N the length of the whole text.
std::string quoted(std::string_view text);

}  // namespace varnelo
