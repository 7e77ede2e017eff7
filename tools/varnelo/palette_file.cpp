// SPDX-License-Identifier: MIT
#include "palette_file.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "text.hpp"

namespace varnelo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kGimpMagic = "GIMP Palette";
// A colour with a name after it is looked for among the line's first
// characters only: trying every start of a long line would take its square.
constexpr std::size_t kLongestColour = 64;

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Empty text is not a number, so a missing field makes a line fail to match instead of reading as
// 0. Signs are refused too.
bool isDecimal(std::string_view text) {
    if (text.empty()) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// The first field of `text` up to a blank; `text` keeps the rest.
std::string_view takeField(std::string_view& text) {
    // Leading blanks go first, so a run of several counts as one separator. Once the text is used
    // up, the field returned is empty.
    text = trim(text);
    std::size_t n = 0;
    while (n < text.size() && !isBlank(text[n])) ++n;
    const std::string_view field = text.substr(0, n);
    text.remove_prefix(n);
    return field;
}

// UTF-8 text without control characters.
bool checkName(std::string_view name, std::string& why) {
    // Moves on by whole characters: `i` stands on a lead byte at the start of each round.
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            why = cat("a control character in the name ", quoted(name));
            return false;
        }
        // How many bytes follow the lead byte; 4 marks a byte that cannot start a character, such
        // as 0x80 or 0xFF. For the two bytes C3 A9 it is 1, and the loop then steps by 2.
        std::size_t extra = byte < 0x80                   ? 0
                            : byte >= 0xC2 && byte < 0xE0 ? 1
                            : byte >= 0xE0 && byte < 0xF0 ? 2
                            : byte >= 0xF0 && byte < 0xF5 ? 3
                                                          : 4;
        // Refuses a character cut off by the end of the name, and so keeps the reads of name[i +
        // 1] and name[i + k] within it.
        bool ok = extra < 4 && i + extra < name.size();
        const auto second =
            ok && extra > 0 ? static_cast<unsigned char>(name[i + 1]) : 0x80;
        // Overlong forms, surrogates and code points above U+10FFFF.
        ok = ok && !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second > 0x9F) &&
             !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second > 0x8F);
        // Each following byte must have the bit pattern 10xxxxxx.
        for (std::size_t k = 1; ok && k <= extra; ++k)
            ok = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            why = cat("the name ", quoted(name), " is not UTF-8 text");
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// kNo means the line has another form and the next reader may try it. kBad means the form was
// recognised but its content is wrong: `why` is set and no other form is tried.
enum class Match { kNo, kYes, kBad };

// Reads three decimal channels. Text that is not a number gives kNo, a number above 255 gives
// kBad, and `out` is written only when all three are good. The parts are judged in order, so a
// first channel of 300 is reported whatever follows it.
Match channels(std::string_view r, std::string_view g, std::string_view b, Rgb& out,
               std::string& why) {
    const std::string_view parts[] = {r, g, b};
    unsigned values[3];
    for (int i = 0; i < 3; ++i) {
        if (!isDecimal(parts[i])) return Match::kNo;
        unsigned long v = 0;
        // Digits are no longer added once the value passes 255, so it never exceeds 255 * 10 + 9 =
        // 2559 and a long row of digits cannot overflow. "99999" stops at 999, which is enough to
        // refuse it.
        for (char ch : parts[i])
            if (v <= 255) v = v * 10 + static_cast<unsigned>(ch - '0');
        if (v > 255) {
            why = cat("channel ", quoted(parts[i]), " above 255");
            return Match::kBad;
        }
        values[i] = static_cast<unsigned>(v);
    }
    out = {values[0], values[1], values[2]};
    return Match::kYes;
}

// R G B [NAME]: three decimal channels separated by blanks, a GIMP line.
Match channelsThenName(std::string_view line, Rgb& c, std::string_view& name,
                       std::string& why) {
    std::string_view rest = line;
    // Each call takes its field off the front of `rest`, so the order of these three is the order
    // of the channels, and what remains is the name.
    const std::string_view r = takeField(rest), g = takeField(rest), b = takeField(rest);
    const Match m = channels(r, g, b, c, why);
    name = trim(rest);
    return m;
}

// COLOUR [NAME]: the shortest start of the line, ended by a blank, that
// reads as a colour.
Match colourThenName(std::string_view line, Rgb& c, std::string_view& name) {
    std::string ignored;
    for (std::size_t end = 1; end <= line.size() && end <= kLongestColour; ++end) {
        // Only whole words are tried: an end in the middle of a word is passed over. For "#ff8800
        // orange" the first try is at 7, and the name is what follows.
        if (end < line.size() && !isBlank(line[end])) continue;
        if (parseColour(line.substr(0, end), c, ignored)) {
            name = trim(line.substr(end));
            return Match::kYes;
        }
    }
    return Match::kNo;
}

// The fields of a CSV line, each trimmed; a field in double quotes may hold
// commas, and "" for a quote.
bool csvFields(std::string_view line, std::vector<std::string>& fields,
               std::string& why) {
    fields.clear();
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && isBlank(line[i])) ++i;
        std::string field;
        if (i < line.size() && line[i] == '"') {
            // Inside quotes a comma is ordinary text. A quote followed by anything but another
            // quote closes the field; of a doubled one the first is skipped and the second kept,
            // so "say ""hi""" gives say "hi".
            for (++i;; ++i) {
                if (i == line.size()) {
                    why = "a quote that is not closed";
                    return false;
                }
                if (line[i] == '"' && (i + 1 == line.size() || line[i + 1] != '"')) break;
                if (line[i] == '"') ++i;
                field += line[i];
            }
            // Steps over the closing quote and any blanks; after that only a comma or the end of
            // the line may follow.
            for (++i; i < line.size() && isBlank(line[i]);) ++i;
            if (i < line.size() && line[i] != ',') {
                why = "text after a closing quote";
                return false;
            }
        } else {
            const std::size_t comma = std::min(line.find(',', i), line.size());
            field = trim(line.substr(i, comma - i));
            i = comma;
        }
        fields.push_back(std::move(field));
        // Tested before the comma is skipped, so a line ending in a comma goes round once more and
        // gets an empty last field: "a,b," has three.
        if (i >= line.size()) return true;
        ++i;  // the comma
    }
}

// NAME,COLOUR or COLOUR,NAME; NAME,R,G,B or R,G,B,NAME.  Where both
// readings work, the name comes first.
Match csvLine(std::string_view line, Rgb& c, std::string& name, std::string& why) {
    std::vector<std::string> f;
    if (line.find(',') == std::string_view::npos) return Match::kNo;
    if (!csvFields(line, f, why)) return Match::kBad;
    std::string ignored;
    if (f.size() == 2) {
        // Field 1 is tried as the colour before field 0, which puts the name first when both would
        // do; 1 - colour is the other field.
        for (std::size_t colour : {std::size_t{1}, std::size_t{0}})
            if (parseColour(f[colour], c, ignored)) {
                name = f[1 - colour];
                return Match::kYes;
            }
    }
    if (f.size() == 4) {
        // With first = 1 the channels are fields 1 to 3 and the name is field 0; with first = 0
        // they are fields 0 to 2 and the name is field 3. "1,2,3,4" is therefore the colour 2,3,4
        // named "1".
        for (std::size_t first : {std::size_t{1}, std::size_t{0}}) {
            const Match m = channels(f[first], f[first + 1], f[first + 2], c, why);
            if (m == Match::kNo) continue;
            name = f[first == 1 ? 0 : 3];
            return m;
        }
    }
    return Match::kNo;
}

// A header line of a CSV file: fields without a digit ("name,hex").
bool isCsvHeader(std::string_view line) {
    return line.find(',') != std::string_view::npos &&
           line.find_first_of("0123456789") == std::string_view::npos;
}

// "#" alone, or followed by a blank or another "#": "#ff8800" stays a colour.
bool isComment(std::string_view line) {
    // front() needs a line that is not empty; Parser::line() has returned for empty ones before it
    // asks.
    return line.front() == '#' &&
           (line.size() == 1 || isBlank(line[1]) || line[1] == '#');
}

class Parser {
public:
    Parser(const std::string& file, Palette& out) : file_(file), out_(out) {}

    // One line (its number `n`); false with `why` set when it is refused.
    bool line(std::string_view text, long n, std::string& why) {
        if (n == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        if (text.find('\0') != std::string_view::npos) {
            why = "a NUL byte: not a text file";
            return false;
        }
        const std::string_view t = trim(text);
        if (n == 1 && t == kGimpMagic) {
            gimp_ = true;
            return true;
        }
        if (t.empty()) return true;
        if (gimp_) return gimpLine(t, why);
        // Comes after the GIMP branch, which has its own, wider rule for comments.
        if (isComment(t)) return true;
        Rgb c;
        std::string_view name;
        std::string csvName;
        // The forms are tried from here in order, each only if the one before gave kNo. "300 0 0
        // red" is kBad at once, so the message speaks of the channel above 255 and not of an
        // unknown line.
        Match m = channelsThenName(t, c, name, why);
        if (m == Match::kNo) m = colourThenName(t, c, name);
        if (m == Match::kNo) {
            m = csvLine(t, c, csvName, why);
            // `name` now points into csvName, which lives until the end of this call; add() copies
            // the characters before then.
            name = csvName;
        }
        // A header is forgiven once, and only before the first colour. A second line such as
        // "name,hex" is refused, as is one after any other line that reached this point.
        if (m == Match::kNo && !headerSeen_ && out_.size() == 0 && isCsvHeader(t)) {
            headerSeen_ = true;
            return true;
        }
        headerSeen_ = true;
        // For kBad the reader has already given a more exact reason, which must not be
        // overwritten.
        if (m == Match::kNo)
            why = cat(quoted(t),
                      " is not a palette line (expected COLOUR [NAME], R G B [NAME], "
                      "NAME,COLOUR or NAME,R,G,B; COLOUR is " VARNELO_COLOUR_FORMS ")");
        return m == Match::kYes && add(c, name, why);
    }

    // To be called after the last line: a file of nothing but comments, blanks or a header is
    // refused. The message names the file without a line number, as readPalette() passes it on
    // unchanged.
    bool finish(std::string& why) {
        if (out_.size() != 0) return true;
        why = cat(file_, ": no colours in the palette");
        return false;
    }

private:
    bool gimpLine(std::string_view t, std::string& why) {
        // Colours in a GIMP palette are decimal, so any line starting with "#" is a comment here,
        // even "#ff8800".
        if (t.front() == '#') return true;
        // "Name:" and "Columns:" are understood only before the first colour. Later they go to the
        // channel reader, which finds no number in them, and the line is refused.
        if (out_.size() == 0 && t.substr(0, 5) == "Name:") {
            out_.title = trim(t.substr(5));
            return checkName(out_.title, why);
        }
        if (out_.size() == 0 && t.substr(0, 8) == "Columns:") {
            const std::string_view columns = trim(t.substr(8));
            // The checks for digits and length come before std::stoi(), which would throw on text
            // without a number or on one too large for an int.
            if (isDecimal(columns) && columns.size() <= 3 &&
                std::stoi(std::string(columns)) <= 256)
                return true;
            why = cat("Columns: ", quoted(columns), " is not a count from 0 to 256");
            return false;
        }
        Rgb c;
        std::string_view name;
        const Match m = channelsThenName(t, c, name, why);
        if (m == Match::kNo)
            why = cat(quoted(t), " is not a GIMP palette line (expected R G B [NAME])");
        return m == Match::kYes && add(c, name, why);
    }

    bool add(Rgb c, std::string_view name, std::string& why) {
        // Both checks come before out_.add(), so a refused line leaves no colour without a name
        // and the Palette never grows past the limit.
        if (out_.size() == kMaxPaletteColours) {
            why = cat("more than ", std::to_string(kMaxPaletteColours), " colours");
            return false;
        }
        if (!checkName(name, why)) return false;
        out_.add(c, name);
        return true;
    }

    const std::string& file_;
    Palette& out_;
    bool gimp_ = false, headerSeen_ = false;
};

}  // namespace

// Names lie end to end in one string, and the position pushed after each append is where the next
// name starts. Adding "red" and then "blue" to an empty palette pushes 3 and then 7. An empty name
// repeats the previous position, so the entries stay in step with the colours.
void Palette::add(Rgb c, std::string_view name) {
    for (unsigned v : {c.r, c.g, c.b}) rgb_.push_back(static_cast<std::uint8_t>(v));
    names_.append(name);
    nameStarts_.push_back(names_.size());
}

bool readPalette(LineReader& in, const std::string& name, Palette& out,
                 std::string& why) {
    Parser parser(name, out);
    std::string text;
    std::size_t length;
    for (long n = 1;; ++n) {
        const LineReader::Got got = in.next(text, length);
        if (got == LineReader::Got::kEnd) return parser.finish(why);
        if (got == LineReader::Got::kError) {
            why = cat("cannot read ", name, ": ", std::strerror(in.error()));
            return false;
        }
        // Ends the reading, which suits a reader that does not skip long lines: its next call
        // would return the middle of this one.
        if (got == LineReader::Got::kTooLong) {
            why = cat(name, ":", std::to_string(n), ": a line longer than ",
                      std::to_string(LineReader::kMaxLine), " bytes");
            return false;
        }
        if (!parser.line(text, n, why)) {
            // Puts the place before the parser's reason, as in "FILE:3: more than ...", so the
            // parser itself needs no line numbers in its messages.
            why = cat(name, ":", std::to_string(n), ": ", why);
            return false;
        }
    }
}

bool readPalette(const std::string& path, Palette& out, std::string& why) {
    const std::string name = inputName(path);
    int error = 0;
    const int fd = openInput(path, error);
    if (fd < 0) {
        why = cat("cannot read ", name, ": ", std::strerror(error));
        return false;
    }
    // With skipping off, a huge file without newlines is given up soon after kMaxLine bytes
    // instead of being read through.
    LineReader in(fd, false);
    const bool ok = readPalette(in, name, out, why);
    closeInput(path, fd);
    return ok;
}

}  // namespace varnelo
