// SPDX-License-Identifier: MIT
#include "palette_search.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "output.hpp"
#include "text.hpp"

namespace varnelo {

std::vector<OptionRule> searchRules() {
    return {{"--palette", true},
            {"--measure", true},
            {"--alternative", true, true, "--alt"},
            {"--threads", true}};
}

bool parseCount(std::string_view text, std::uint64_t& out) {
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    out = v;
    return true;
}

bool readSearchOption(const Option& o, PaletteSearch& s, std::string& why) {
    if (o.name == "--palette") s.palettePath = o.value;
    if (o.name == "--measure") {
        s.measure = findMeasure(o.value);
        if (s.measure == nullptr) {
            why = cat("unknown measure ", quoted(o.value), " (", measureNames(), ")");
            return false;
        }
    }
    if (o.name == "--alternative") {
        Rgb c;
        if (!parseColour(o.value, c, why)) {
            why = cat("--alternative: ", why);
            return false;
        }
        if (s.alternativeColours.size() == VARNELO_MAX_ALTERNATIVES) {
            why = cat("more than ", std::to_string(VARNELO_MAX_ALTERNATIVES),
                      " alternatives");
            return false;
        }
        s.alternativeColours.push_back(c);
    }
    if (o.name == "--threads") {
        std::uint64_t n = 0;
        if (!parseCount(o.value, n) || n > 1024) {
            why =
                cat("--threads: expected a count from 0 (every processor) to 1024, got ",
                    quoted(o.value));
            return false;
        }
        s.threads = static_cast<unsigned>(n);
    }
    return true;
}

bool loadPalette(PaletteSearch& s, std::string& why) {
    if (s.measure == nullptr) s.measure = findMeasure("rgb");
    std::memset(&s.alternatives, 0, sizeof s.alternatives);
    for (const Rgb& c : s.alternativeColours)
        s.alternatives.colors[s.alternatives.count++] = VARNELO_PACK(c.r, c.g, c.b);
    return readPalette(s.palettePath, s.palette, why);
}

std::string jsonName(std::string_view name) {
    return name.empty() ? "null" : jsonString(name);
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char ch : text) out += ch == '"' ? "\"\"" : std::string(1, ch);
    return out + "\"";
}

namespace {

// Characters on a terminal: UTF-8 continuation bytes take no column.
std::size_t columnsOf(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

}  // namespace

void Columns::row(std::vector<std::string> cells, const Rgb* swatch) {
    rows_.push_back({std::move(cells), swatch != nullptr, swatch ? *swatch : Rgb{}});
}

std::string Columns::text() const {
    std::vector<std::size_t> widths;
    for (const Row& r : rows_) {
        widths.resize(std::max(widths.size(), r.cells.size()));
        for (std::size_t i = 0; i < r.cells.size(); ++i)
            widths[i] = std::max(widths[i], columnsOf(r.cells[i]));
    }
    std::string out;
    for (const Row& r : rows_) {
        std::string line;
        if (swatches_)
            line = r.hasSwatch ? cat("\x1b[48;2;", std::to_string(r.swatch.r), ";",
                                     std::to_string(r.swatch.g), ";",
                                     std::to_string(r.swatch.b), "m    \x1b[0m  ")
                               : "      ";
        for (std::size_t i = 0; i < r.cells.size(); ++i) {
            line += r.cells[i];
            if (i + 1 < r.cells.size())
                line.append(widths[i] - columnsOf(r.cells[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace varnelo
