// SPDX-License-Identifier: MIT
#include "colour_parse.hpp"

#include <cctype>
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
    return cat("bad colour ", quoted(text), " (expected " VARNELO_COLOUR_FORMS ")");
}

bool parseTriple(std::string_view text, Rgb& out, std::string& why) {
    unsigned channel[3];
    std::size_t n = 0;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = trimBlanks(rest.substr(0, comma));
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

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool parseColour(std::string_view text, Rgb& out, std::string& why) {
    const std::string_view colour = trimBlanks(text);
    if (colour.find(',') != std::string_view::npos) return parseTriple(colour, out, why);
    return parseHex(colour, out, why);
}

bool parseNumber(std::string_view text, float& out) {
    const std::string s(text);
    // strtof would skip leading white space and stop at a NUL.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front())) != 0 ||
        s.find('\0') != std::string::npos)
        return false;
    char* end = nullptr;
    const float value = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace varnelo
