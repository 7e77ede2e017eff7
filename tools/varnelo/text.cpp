// SPDX-License-Identifier: MIT
#include "text.hpp"

namespace varnelo {

namespace {

std::string escaped(unsigned char ch) {
    switch (ch) {
        case '\\':
            return "\\\\";
        case '\'':
            return "\\'";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            break;
    }
    if (ch >= 0x20 && ch <= 0x7E) return std::string(1, static_cast<char>(ch));
    const char digits[] = "0123456789abcdef";
    // The two nibbles index `digits`, high one first: ESC, 0x1B, gives \x1b.
    return {'\\', 'x', digits[ch >> 4], digits[ch & 0xF]};
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string inner;
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        // Unsigned, so a byte such as 0xE9 yields indexes 14 and 9 rather than a negative one.
        const std::string piece = escaped(static_cast<unsigned char>(text[used]));
        // An escape goes in whole or not at all: after 59 characters, a four-character \x1b would
        // make 63, so the text stops at 59.
        if (inner.size() + piece.size() > kQuoteLimit) break;
        inner += piece;
    }
    if (used == text.size()) return cat("'", inner, "'");
    return cat("'", inner, "'... (", std::to_string(text.size()), " bytes)");
}

}  // namespace varnelo
