// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.hpp"
#include "status.hpp"
#include "text.hpp"

namespace varnelo {

namespace {

// The errno of the first failed write to standard output.
int writeError = 0;
// Where emit() writes. It is stdout until emitToStandardError() switches it, so that call has to
// come before the first text meant for the other stream.
std::FILE* emitted = stdout;

// Passes a write's result through and keeps the errno of the first failure. The stream's error
// flag stays set, so calls after a failure report false too, even if their own write succeeds. An
// errno of 0 is recorded as EIO, since 0 in writeError means that nothing has failed.
bool checked(bool ok) {
    if (ok && std::ferror(emitted) == 0) return true;
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    return false;
}

}  // namespace

std::string hex(Rgb c) {
    char buf[8];
    // The masks hold each channel to two digits, so the text is seven characters and, with its
    // terminator, exactly fills the buffer.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r & 0xFFu, c.g & 0xFFu,
                  c.b & 0xFFu);
    return buf;
}

std::string triple(Rgb c) {
    return cat(std::to_string(c.r), ",", std::to_string(c.g), ",", std::to_string(c.b));
}

std::string number(float f) { return number(static_cast<double>(f)); }

std::string number(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", d);
    return buf;
}

std::string jsonNumber(float f) { return jsonNumber(static_cast<double>(f)); }

std::string jsonNumber(double d) {
    // The quotes are added only for infinities and NaN: 0.5 stays 0.5, while a NaN becomes a
    // string.
    if (std::isfinite(d)) return number(d);
    return cat("\"", number(d), "\"");
}

std::string fixed(double d, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
    return buf;
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", byte);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

bool outputIsRegularFile() { return isRegularFile(outputDescriptor()); }

bool emit(std::string_view text) {
    // Cleared first so that checked() cannot record an errno left by some earlier, unrelated call.
    errno = 0;
    return checked(std::fwrite(text.data(), 1, text.size(), emitted) == text.size());
}

bool flushOutput() {
    errno = 0;
    // stdout is flushed as well because after emitToStandardError() it carries other data whose
    // loss must also be noticed. While both are the same stream, the second flush finds nothing
    // left to write.
    return checked(std::fflush(emitted) == 0 && std::fflush(stdout) == 0);
}

void emitToStandardError() { emitted = stderr; }

int writeFailure(const char* command) {
    std::fprintf(stderr, "varnelo%s%s: cannot write the output: %s\n", command ? " " : "",
                 command ? command : "",
                 std::strerror(writeError != 0 ? writeError : EIO));
    return kWriteFailed;
}

bool swatchesOn(bool noColorFlag) {
    if (noColorFlag) return false;
    const char* noColor = std::getenv("NO_COLOR");
    // NO_COLOR counts only when it is not empty.
    if (noColor != nullptr && noColor[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    return isTerminal(outputDescriptor());
}

void Table::row(std::string label, std::string value) {
    rows_.push_back({std::move(label), std::move(value), false, {}});
}

void Table::colour(std::string label, Rgb c) {
    rows_.push_back({std::move(label), cat(hex(c), "  ", triple(c)), true, c});
    anySwatch_ = true;
}

bool Table::print() const {
    std::size_t width = 0;
    for (const Row& r : rows_) width = std::max(width, r.label.size());
    std::string text;
    for (const Row& r : rows_) {
        // Pads to the longest label plus two spaces: with a longest label of 9 bytes, one of 5
        // gets 6 spaces.
        text.append(r.label).append(width - r.label.size() + 2, ' ');
        // A swatch is four coloured blanks and one plain one, so rows without a swatch get five
        // spaces to keep the values aligned. With no colour row at all the column is left out.
        if (swatches_ && anySwatch_) {
            if (r.hasSwatch)
                text += cat("\x1b[48;2;", std::to_string(r.swatch.r), ";",
                            std::to_string(r.swatch.g), ";", std::to_string(r.swatch.b),
                            "m    \x1b[0m ");
            else
                text += "     ";
        }
        text.append(r.value).append("\n");
    }
    return emit(text);
}

}  // namespace varnelo
