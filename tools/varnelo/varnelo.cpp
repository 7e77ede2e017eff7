// varnelo: the library's conversions and comparisons on colours typed at the
// command line.  Every figure printed is what the library returned, written
// with nine significant digits so that it reads back as the same float.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#    include <fcntl.h>
#    include <io.h>
#    define VARNELO_ISATTY(fd) _isatty(fd)
#    define VARNELO_FILENO(f) _fileno(f)
#else
#    include <unistd.h>
#    define VARNELO_ISATTY(fd) isatty(fd)
#    define VARNELO_FILENO(f) fileno(f)
#endif

#include "diff.hpp"
#include "varnelo.h"

namespace {

// Exit statuses: a command line that cannot be used, and a batch with lines
// that could not be read (every other line was still answered).
constexpr int kUsageError = 2;
constexpr int kBadLines = 1;

constexpr std::size_t kMaxAlternatives = 30;

struct Rgb {
    unsigned r = 0, g = 0, b = 0;
};

std::string hex(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::string triple(Rgb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u,%u,%u", c.r, c.g, c.b);
    return buf;
}

// %.9g: nine significant digits are enough for any float to read back to
// the same bits.
std::string number(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}

// JSON has no infinities or NaN: those travel as the strings C's printf
// writes for them ("inf", "-inf", "nan").
std::string jsonNumber(float f) {
    if (std::isfinite(f)) return number(f);
    std::string s = "\"";
    return s.append(number(f)).append("\"");
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

bool isHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') ||
           (ch >= 'A' && ch <= 'F');
}

unsigned hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return static_cast<unsigned>(ch - '0');
    if (ch >= 'a' && ch <= 'f') return static_cast<unsigned>(ch - 'a' + 10);
    return static_cast<unsigned>(ch - 'A' + 10);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads #RRGGBB, RRGGBB or R,G,B (decimal, 0 to 255 each).  On failure
// `why` says what is wrong, quoting the text.
bool parseColour(std::string_view text, Rgb& out, std::string& why) {
    std::string quoted = "'";
    quoted.append(text).append("'");
    const std::string_view bad = " (expected #RRGGBB, RRGGBB or R,G,B)";
    if (text.find(',') != std::string_view::npos) {
        unsigned channel[3];
        std::size_t n = 0;
        std::string_view rest = text;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view part = trim(rest.substr(0, comma));
            if (n == 3 || part.empty()) {
                why = "bad colour " + quoted + std::string(bad);
                return false;
            }
            unsigned long value = 0;
            for (char ch : part) {
                if (ch < '0' || ch > '9') {
                    why = "bad colour " + quoted + std::string(bad);
                    return false;
                }
                if (value <= 255) value = value * 10 + static_cast<unsigned>(ch - '0');
            }
            if (value > 255) {
                why = "channel " + std::string(part) + " above 255 in colour " + quoted;
                return false;
            }
            channel[n++] = static_cast<unsigned>(value);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (n != 3) {
            why = "bad colour " + quoted + std::string(bad);
            return false;
        }
        out = {channel[0], channel[1], channel[2]};
        return true;
    }
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    bool ok = digits.size() == 6;
    for (char ch : digits) ok = ok && isHexDigit(ch);
    if (!ok) {
        why = "bad colour " + quoted + std::string(bad);
        return false;
    }
    out.r = hexValue(digits[0]) * 16 + hexValue(digits[1]);
    out.g = hexValue(digits[2]) * 16 + hexValue(digits[3]);
    out.b = hexValue(digits[4]) * 16 + hexValue(digits[5]);
    return true;
}

// Reads a finite decimal number, the whole of the text.
bool parseNumber(std::string_view text, float& out) {
    const std::string s(text);
    if (s.empty() || s.front() == ' ' || s.front() == '\t') return false;
    char* end = nullptr;
    const float value = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

bool looksLikeNumber(std::string_view text) {
    float ignored;
    return text.size() > 1 && text[0] == '-' && parseNumber(text, ignored);
}

ColorFeature record(Rgb c, bool floor) {
    ColorFeature f;
    std::memset(&f, 0, sizeof f);
    Rgb2Cmyk_Max(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                 static_cast<std::uint8_t>(c.b), &f, floor ? 1 : 0);
    return f;
}

// ---------------------------------------------------------------- output

bool swatchesOn(bool noColorFlag) {
    if (noColorFlag) return false;
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor != nullptr && noColor[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    return VARNELO_ISATTY(VARNELO_FILENO(stdout)) != 0;
}

// A two-column table: labels, then values; a colour row carries a swatch
// between the two when swatches are on.
class Table {
public:
    explicit Table(bool swatches) : swatches_(swatches) {}

    void row(std::string label, std::string value) {
        rows_.push_back({std::move(label), std::move(value), false, {}});
    }
    void colour(std::string label, Rgb c) {
        rows_.push_back({std::move(label), hex(c) + "  " + triple(c), true, c});
        anySwatch_ = true;
    }
    void print() const {
        std::size_t width = 0;
        for (const Row& r : rows_) width = std::max(width, r.label.size());
        for (const Row& r : rows_) {
            std::printf("%-*s  ", static_cast<int>(width), r.label.c_str());
            if (swatches_ && anySwatch_) {
                if (r.hasSwatch)
                    std::printf("\x1b[48;2;%u;%u;%um    \x1b[0m ", r.swatch.r, r.swatch.g,
                                r.swatch.b);
                else
                    std::printf("     ");
            }
            std::printf("%s\n", r.value.c_str());
        }
    }

private:
    struct Row {
        std::string label, value;
        bool hasSwatch;
        Rgb swatch;
    };
    std::vector<Row> rows_;
    bool swatches_;
    bool anySwatch_ = false;
};

// ---------------------------------------------------------------- arguments

struct OptionRule {
    const char* name;
    bool takesValue;
};

struct Option {
    std::string name, value;
};

// Splits a command's arguments into options (in order) and positional
// arguments; options may come anywhere, `--name=value` or `--name value`,
// and `--` ends them.  Negative numbers are positional.
bool splitArguments(int argc, char** argv, std::vector<OptionRule> rules,
                    std::vector<Option>& options, std::vector<std::string>& positional,
                    std::string& why) {
    rules.push_back({"--json", false});
    rules.push_back({"--no-color", false});
    rules.push_back({"--help", false});
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || looksLikeNumber(arg)) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg == "-h" ? "--help" : arg, value;
        bool inlineValue = false;
        const std::size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& s : rules)
            if (name == s.name) rule = &s;
        if (rule == nullptr) {
            why = "unknown option '" + arg + "'";
            return false;
        }
        if (rule->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                why = "option " + name + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!rule->takesValue && inlineValue) {
            why = "option " + name + " takes no value";
            return false;
        }
        options.push_back({name, value});
    }
    return true;
}

struct Common {
    bool json = false, noColor = false, help = false;
};

Common commonOptions(const std::vector<Option>& options) {
    Common c;
    for (const Option& o : options) {
        if (o.name == "--json") c.json = true;
        if (o.name == "--no-color") c.noColor = true;
        if (o.name == "--help") c.help = true;
    }
    return c;
}

// Prints the one-line error of a command and gives the usage status; a
// command line of the wrong shape also points at the command's help.
int usageError(const char* command, const std::string& message, bool hint = false) {
    std::fprintf(stderr, "varnelo %s: %s%s%s%s\n", command, message.c_str(),
                 hint ? " (see varnelo " : "", hint ? command : "",
                 hint ? " --help)" : "");
    return kUsageError;
}

// Checks the count of positional arguments against their names.
bool checkPositional(const std::vector<std::string>& positional,
                     std::initializer_list<const char*> names, std::string& why) {
    if (positional.size() < names.size()) {
        why = "missing argument " + std::string(names.begin()[positional.size()]);
        return false;
    }
    if (positional.size() > names.size()) {
        why = "unexpected argument '" + positional[names.size()] + "'";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- convert

const char kConvertHelp[] =
    "usage: varnelo convert COLOR [--no-floor] [--json] [--no-color]\n"
    "\n"
    "Fills a record from COLOR with Rgb2Cmyk_Max and prints it: the ink\n"
    "fractions c, m, y, k (black from the largest channel), the colour bytes\n"
    "and the largest channel.\n"
    "\n"
    "  COLOR        #RRGGBB, RRGGBB or R,G,B (each 0 to 255)\n"
    "  --no-floor   leave fractions below 0.004 as they are (clamp 0)\n"
    "  --json       one JSON object instead of the table\n"
    "  --no-color   no colour swatch (also: NO_COLOR set, or not a terminal)\n";

int runConvert(int argc, char** argv) {
    std::vector<Option> options;
    std::vector<std::string> positional;
    std::string why;
    if (!splitArguments(argc, argv, {{"--no-floor", false}}, options, positional, why))
        return usageError("convert", why, true);
    const Common common = commonOptions(options);
    if (common.help) {
        std::fputs(kConvertHelp, stdout);
        return 0;
    }
    bool floor = true;
    for (const Option& o : options)
        if (o.name == "--no-floor") floor = false;
    if (!checkPositional(positional, {"COLOR"}, why))
        return usageError("convert", why, true);
    Rgb c;
    if (!parseColour(positional[0], c, why))
        return usageError("convert", "COLOR: " + why);

    const ColorFeature f = record(c, floor);
    if (common.json) {
        std::printf(
            "{\"color\": %s, \"floor\": %s, \"c\": %s, \"m\": %s, \"y\": %s, \"k\": %s, "
            "\"red\": %u, \"green\": %u, \"blue\": %u, \"maxChannel\": %u}\n",
            jsonString(hex(c)).c_str(), floor ? "true" : "false", jsonNumber(f.c).c_str(),
            jsonNumber(f.m).c_str(), jsonNumber(f.y).c_str(), jsonNumber(f.k).c_str(),
            f.red, f.green, f.blue, f.maxChannel);
        return 0;
    }
    Table t(swatchesOn(common.noColor));
    t.colour("colour", c);
    t.row("floor", floor ? "0.004" : "none");
    t.row("c", number(f.c));
    t.row("m", number(f.m));
    t.row("y", number(f.y));
    t.row("k", number(f.k));
    t.row("red", std::to_string(f.red));
    t.row("green", std::to_string(f.green));
    t.row("blue", std::to_string(f.blue));
    t.row("maxChannel", std::to_string(f.maxChannel));
    t.print();
    return 0;
}

// ---------------------------------------------------------------- compare

const char kCompareHelp[] =
    "usage: varnelo compare A B [--alt COLOR]... [--type N] [--no-floor] [--json]\n"
    "                           [--no-color]\n"
    "       varnelo compare --batch FILE [--type N] [--no-floor] [--json]\n"
    "\n"
    "Measures B against A, as the library does:\n"
    "  rgb distance   cmp_featLv2, 0 to 1\n"
    "  line distance  cmp_featLv3PointToLine: B's distance from the line from\n"
    "                 black through A, 0 to 1\n"
    "  ink ratio      the weakest ratio of B's ink to A's (Cmp_FeatLv3CMYK)\n"
    "  score N        Cmp_FeatLv3CMYK with compare type N: the ratio scaled by\n"
    "                 1 - d, d the rgb distance (0), the line distance (1) or\n"
    "                 the ink-line distance (4); type 2 scores the ratio alone.\n"
    "                 The ink-line distance itself is internal to the library,\n"
    "                 so it shows only through the type 4 score.\n"
    "Alternatives stand in for A in every measure and the best value wins; the\n"
    "ink ratio stays A's own.\n"
    "\n"
    "  A, B, COLOR   #RRGGBB, RRGGBB or R,G,B (each 0 to 255)\n"
    "  --alt COLOR   an alternative for A; up to 30\n"
    "  --type N      only the score of compare type N: 0, 1, 2 or 4 (the\n"
    "                library scores any other type as it scores 2)\n"
    "  --no-floor    convert A and B with clamp 0 (alternatives are always\n"
    "                converted with the floor, as the library does)\n"
    "  --batch FILE  one comparison per line of FILE (- for standard input):\n"
    "                A B [ALT...], separated by blanks; blank lines are\n"
    "                skipped.  Writes one CSV line per comparison after a\n"
    "                header line (--json: one JSON object per line).  A bad\n"
    "                line is reported on standard error as FILE:LINE and the\n"
    "                run goes on; the exit status is then 1.\n"
    "  --json        JSON instead of the table\n"
    "  --no-color    no colour swatches (also: NO_COLOR set, or not a terminal)\n";

struct Comparison {
    Rgb a, b;
    std::vector<Rgb> alts;
    float rgbDistance = 0, lineDistance = 0, inkRatio = 0;
    struct Score {
        int type;
        float score;
    };
    std::vector<Score> scores;
};

const int kCompareTypes[] = {0, 1, 2, 4};

const char* typeMeasure(int type) {
    switch (type) {
        case 0:
            return "rgb";
        case 1:
            return "line";
        case 4:
            return "ink line";
        default:
            return "ratio";
    }
}

// Runs every measure; `type` -1 means every compare type.
void compare(Comparison& c, bool floor, int type) {
    const ColorFeature a = record(c.a, floor), b = record(c.b, floor);
    AltColorList list;
    std::memset(&list, 0, sizeof list);
    for (const Rgb& alt : c.alts)
        list.colors[list.count++] = (alt.r << 24) | (alt.g << 16) | (alt.b << 8);
    c.rgbDistance = cmp_featLv2(&a, &b, &list);
    c.lineDistance = cmp_featLv3PointToLine(&a, &b, &list);
    c.scores.clear();
    for (int t : kCompareTypes) {
        if (type != -1 && t != type) continue;
        const float score = Cmp_FeatLv3CMYK(&a, &b, &list, t, &c.inkRatio);
        c.scores.push_back({t, score});
    }
}

std::string compareJson(const Comparison& c, long line) {
    std::string s = "{";
    if (line > 0) s += "\"line\": " + std::to_string(line) + ", ";
    s += "\"a\": " + jsonString(hex(c.a)) + ", \"b\": " + jsonString(hex(c.b)) +
         ", \"alternatives\": [";
    for (std::size_t i = 0; i < c.alts.size(); ++i)
        s.append(i ? ", " : "").append(jsonString(hex(c.alts[i])));
    s += "], \"rgbDistance\": " + jsonNumber(c.rgbDistance) +
         ", \"lineDistance\": " + jsonNumber(c.lineDistance) +
         ", \"inkRatio\": " + jsonNumber(c.inkRatio) + ", \"scores\": [";
    for (std::size_t i = 0; i < c.scores.size(); ++i)
        s += std::string(i ? ", " : "") +
             "{\"type\": " + std::to_string(c.scores[i].type) +
             ", \"score\": " + jsonNumber(c.scores[i].score) + "}";
    return s + "]}";
}

bool parseType(std::string_view text, int& type) {
    for (int t : kCompareTypes)
        if (text == std::to_string(t)) {
            type = t;
            return true;
        }
    return false;
}

// Reads A, B and the alternatives from `colours`; `why` names the one
// that is wrong.
bool readPair(const std::vector<std::string>& colours, Comparison& c, std::string& why) {
    const char* names[] = {"A", "B"};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= colours.size()) {
            why = std::string("missing colour ") + names[i];
            return false;
        }
        if (!parseColour(colours[i], i == 0 ? c.a : c.b, why)) {
            why = std::string(names[i]) + ": " + why;
            return false;
        }
    }
    c.alts.clear();
    if (colours.size() - 2 > kMaxAlternatives) {
        why = "more than 30 alternatives (" + std::to_string(colours.size() - 2) + ")";
        return false;
    }
    for (std::size_t i = 2; i < colours.size(); ++i) {
        Rgb alt;
        if (!parseColour(colours[i], alt, why)) {
            why = "alternative " + std::to_string(i - 1) + ": " + why;
            return false;
        }
        c.alts.push_back(alt);
    }
    return true;
}

// Blanks between the colours of a batch line; a CR of a CRLF file too.
bool isBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

int runBatch(const std::string& path, bool floor, int type, bool json) {
    std::ios::sync_with_stdio(false);  // nothing else reads standard input
    std::ifstream file;
    std::istream* in = &std::cin;
    const std::string name = path == "-" ? "<stdin>" : path;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "varnelo compare: cannot read %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return kUsageError;
        }
        in = &file;
    }
    if (!json) {
        std::printf("line,a,b,alternatives,rgb_distance,line_distance,ink_ratio");
        for (int t : kCompareTypes)
            if (type == -1 || t == type) std::printf(",score_%d", t);
        std::printf("\n");
    }
    std::string text;
    long line = 0, bad = 0;
    Comparison c;
    std::vector<std::string> tokens;
    while (std::getline(*in, text)) {
        ++line;
        tokens.clear();
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && isBlank(text[i])) ++i;
            const std::size_t start = i;
            while (i < text.size() && !isBlank(text[i])) ++i;
            if (i > start) tokens.push_back(text.substr(start, i - start));
        }
        if (tokens.empty()) continue;
        std::string why;
        if (!readPair(tokens, c, why)) {
            std::fprintf(stderr, "varnelo compare: %s:%ld: %s\n", name.c_str(), line,
                         why.c_str());
            ++bad;
            continue;
        }
        compare(c, floor, type);
        if (json) {
            std::printf("%s\n", compareJson(c, line).c_str());
            continue;
        }
        std::string alts;
        for (std::size_t k = 0; k < c.alts.size(); ++k)
            alts.append(k ? " " : "").append(hex(c.alts[k]));
        std::printf("%ld,%s,%s,%s,%s,%s,%s", line, hex(c.a).c_str(), hex(c.b).c_str(),
                    alts.c_str(), number(c.rgbDistance).c_str(),
                    number(c.lineDistance).c_str(), number(c.inkRatio).c_str());
        for (const Comparison::Score& s : c.scores)
            std::printf(",%s", number(s.score).c_str());
        std::printf("\n");
    }
    if (in->bad()) {
        std::fprintf(stderr, "varnelo compare: %s:%ld: read error\n", name.c_str(),
                     line + 1);
        ++bad;
    }
    return bad != 0 ? kBadLines : 0;
}

int runCompare(int argc, char** argv) {
    std::vector<Option> options;
    std::vector<std::string> positional;
    std::string why;
    if (!splitArguments(
            argc, argv,
            {{"--alt", true}, {"--type", true}, {"--no-floor", false}, {"--batch", true}},
            options, positional, why))
        return usageError("compare", why, true);
    const Common common = commonOptions(options);
    if (common.help) {
        std::fputs(kCompareHelp, stdout);
        return 0;
    }
    bool floor = true, batch = false;
    int type = -1;
    std::string batchPath;
    std::vector<std::string> alts;
    for (const Option& o : options) {
        if (o.name == "--no-floor") floor = false;
        if (o.name == "--alt") alts.push_back(o.value);
        if (o.name == "--batch") {
            batch = true;
            batchPath = o.value;
        }
        if (o.name == "--type" && !parseType(o.value, type))
            return usageError("compare", "unknown compare type '" + o.value +
                                             "' (expected 0, 1, 2 or 4)");
    }
    if (batch) {
        if (!alts.empty())
            return usageError("compare",
                              "--alt cannot be used with --batch; give the "
                              "alternatives on each line");
        if (!positional.empty())
            return usageError("compare",
                              "unexpected argument '" + positional[0] + "' with --batch");
        if (batchPath.empty()) return usageError("compare", "--batch needs a file name");
        return runBatch(batchPath, floor, type, common.json);
    }
    if (!checkPositional(positional, {"A", "B"}, why))
        return usageError("compare", why, true);
    Comparison c;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!parseColour(positional[i], i == 0 ? c.a : c.b, why))
            return usageError("compare", std::string(i == 0 ? "A: " : "B: ") + why);
    }
    if (alts.size() > kMaxAlternatives)
        return usageError("compare", "more than 30 alternatives (" +
                                         std::to_string(alts.size()) + " --alt)");
    for (const std::string& text : alts) {
        Rgb alt;
        if (!parseColour(text, alt, why)) return usageError("compare", "--alt: " + why);
        c.alts.push_back(alt);
    }

    compare(c, floor, type);
    if (common.json) {
        std::printf("%s\n", compareJson(c, 0).c_str());
        return 0;
    }
    Table t(swatchesOn(common.noColor));
    t.colour("A", c.a);
    t.colour("B", c.b);
    for (std::size_t i = 0; i < c.alts.size(); ++i)
        t.colour("alternative " + std::to_string(i + 1), c.alts[i]);
    t.row("rgb distance", number(c.rgbDistance));
    t.row("line distance", number(c.lineDistance));
    t.row("ink ratio", number(c.inkRatio));
    for (const Comparison::Score& s : c.scores)
        t.row("score " + std::to_string(s.type) + " (" + typeMeasure(s.type) + ")",
              number(s.score));
    t.print();
    return 0;
}

// ---------------------------------------------------------------- gray

const char kGrayHelp[] =
    "usage: varnelo gray LEVEL REFERENCE [--json] [--no-color]\n"
    "\n"
    "Relates a gray level to a reference density with Cmp_FeatLv3Gray: the\n"
    "level's density (1 - LEVEL/255) divided by REFERENCE, and the shortfall\n"
    "(1 - quotient) * 255: 0 when the density equals the reference, positive\n"
    "when the gray is lighter, negative when darker.  A zero reference gives\n"
    "infinite or NaN results, as the library does.\n"
    "\n"
    "  LEVEL       0 (black) to 255 (white), a decimal number\n"
    "  REFERENCE   the reference density, a decimal number\n"
    "  --json      one JSON object instead of the table\n"
    "  --no-color  no swatch (also: NO_COLOR set, or not a terminal)\n";

int runGray(int argc, char** argv) {
    std::vector<Option> options;
    std::vector<std::string> positional;
    std::string why;
    if (!splitArguments(argc, argv, {}, options, positional, why))
        return usageError("gray", why, true);
    const Common common = commonOptions(options);
    if (common.help) {
        std::fputs(kGrayHelp, stdout);
        return 0;
    }
    if (!checkPositional(positional, {"LEVEL", "REFERENCE"}, why))
        return usageError("gray", why, true);
    float level, reference;
    if (!parseNumber(positional[0], level))
        return usageError("gray", "LEVEL: bad number '" + positional[0] + "'");
    if (!(level >= 0.0f && level <= 255.0f))
        return usageError("gray", "LEVEL: '" + positional[0] + "' outside 0 to 255");
    if (!parseNumber(positional[1], reference))
        return usageError("gray", "REFERENCE: bad number '" + positional[1] + "'");

    float quotient = level;
    const float shortfall = Cmp_FeatLv3Gray(&quotient, &reference);
    if (common.json) {
        std::printf(
            "{\"level\": %s, \"reference\": %s, \"quotient\": %s, \"shortfall\": %s}\n",
            jsonNumber(level).c_str(), jsonNumber(reference).c_str(),
            jsonNumber(quotient).c_str(), jsonNumber(shortfall).c_str());
        return 0;
    }
    const auto byte = static_cast<unsigned>(std::lround(level));
    Table t(swatchesOn(common.noColor));
    t.colour("gray", {byte, byte, byte});
    t.row("level", number(level));
    t.row("reference", number(reference));
    t.row("quotient", number(quotient));
    t.row("shortfall", number(shortfall));
    t.print();
    return 0;
}

// ---------------------------------------------------------------- main

const char kHelp[] =
    "usage: varnelo COMMAND [ARGUMENTS] [--json] [--no-color]\n"
    "\n"
    "The Varnelo colour library's conversions and comparisons, on colours\n"
    "given as #RRGGBB, RRGGBB or R,G,B.\n"
    "\n"
    "commands:\n"
    "  convert COLOR [--no-floor]           the record Rgb2Cmyk_Max fills\n"
    "  compare A B [--alt COLOR]... [--type N]\n"
    "                                       every measure of B against A\n"
    "  compare --batch FILE                 one comparison per line, as CSV\n"
    "  gray LEVEL REFERENCE                 a gray level against a density\n"
    "  diff REFERENCE TEST [--measure M]    two images, pixel by pixel\n"
    "\n"
    "  varnelo COMMAND --help   a command's options\n"
    "  varnelo --version        the version\n"
    "\n"
    "Exit status: 0 done, 1 some batch lines rejected, 2 bad command line.\n";

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The same bytes on every platform: no CR before LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) {
        std::fprintf(stderr, "varnelo: missing command (see varnelo --help)\n");
        return kUsageError;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("varnelo %s\n", VARNELO_TOOL_VERSION);
        return 0;
    }
    int status;
    if (command == "convert")
        status = runConvert(argc - 2, argv + 2);
    else if (command == "compare")
        status = runCompare(argc - 2, argv + 2);
    else if (command == "gray")
        status = runGray(argc - 2, argv + 2);
    else if (command == "diff")
        return runDiff(argc - 2, argv + 2);
    else {
        std::fprintf(stderr, "varnelo: unknown command '%s' (see varnelo --help)\n",
                     command.c_str());
        return kUsageError;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "varnelo: cannot write the output\n");
        return kBadLines;
    }
    return status;
}
