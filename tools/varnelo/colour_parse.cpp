// SPDX-License-Identifier: MIT
#include "colour_parse.hpp"

#include <cmath>
#include <cstdlib>

#include "text.hpp"

namespace varnelo {

namespace {

bool isHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') ||
           (ch >= 'A' && ch <= 'F');
}

unsigned hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return static_cast<unsigned>(ch - '0');
    if (ch >= 'a' && ch <= 'f') return static_cast<unsigned>(ch - 'a' + 10);
    return static_cast<unsigned>(ch - 'A' + 10);
}

std::string badColour(std::string_view text) {
    return cat(quoted(text), " is not a colour (expected " VARNELO_COLOUR_FORMS ")");
}

// Blanks inside a colour: around it and around the commas of R,G,B.
bool isColourBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view trimColourBlanks(std::string_view text) {
    while (!text.empty() && isColourBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isColourBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool parseTriple(std::string_view text, Rgb& out, std::string& why) {
    unsigned channel[3];
    std::size_t n = 0;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = trimColourBlanks(rest.substr(0, comma));
        if (n == 3 || part.empty()) {
            why = badColour(text);
            return false;
        }
        unsigned long value = 0;
        for (char ch : part) {
            if (ch < '0' || ch > '9') {
                why = badColour(text);
                return false;
            }
            if (value <= 255) value = value * 10 + static_cast<unsigned>(ch - '0');
        }
        if (value > 255) {
            why = cat("channel ", quoted(part), " above 255 in colour ", quoted(text));
            return false;
        }
        channel[n++] = static_cast<unsigned>(value);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (n != 3) {
        why = badColour(text);
        return false;
    }
    out = {channel[0], channel[1], channel[2]};
    return true;
}

// #RRGGBB, #RGB or RRGGBB: three bare digits would read "300" (a channel
// being typed) as #330000.
bool parseHex(std::string_view text, Rgb& out, std::string& why) {
    std::string_view digits = text;
    const bool hash = !digits.empty() && digits.front() == '#';
    if (hash) digits.remove_prefix(1);
    bool ok = digits.size() == 6 || (hash && digits.size() == 3);
    for (char ch : digits) ok = ok && isHexDigit(ch);
    if (!ok) {
        why = badColour(text);
        return false;
    }
    if (digits.size() == 3) {
        out.r = hexValue(digits[0]) * 17;
        out.g = hexValue(digits[1]) * 17;
        out.b = hexValue(digits[2]) * 17;
        return true;
    }
    out.r = hexValue(digits[0]) * 16 + hexValue(digits[1]);
    out.g = hexValue(digits[2]) * 16 + hexValue(digits[3]);
    out.b = hexValue(digits[4]) * 16 + hexValue(digits[5]);
    return true;
}

}  // namespace

bool isBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool parseColour(std::string_view text, Rgb& out, std::string& why) {
    const std::string_view colour = trimColourBlanks(text);
    if (colour.find(',') != std::string_view::npos) return parseTriple(colour, out, why);
    return parseHex(colour, out, why);
}

bool parseNumber(std::string_view text, float& out) {
    // Decimal only: [+-] digits [. digits] [e [+-] digits], no blanks, no
    // hexadecimal, infinity or NaN that strtof would also take.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != text.size()) return false;
    const std::string s(text);
    const float value = std::strtof(s.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace varnelo
