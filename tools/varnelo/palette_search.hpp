// SPDX-License-Identifier: MIT
// What varnelo nearest and varnelo remap share: the palette, the measure and
// the alternatives from the command line, and the tables they print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "measures.hpp"
#include "palette_file.hpp"
#include "varnelo_bulk.h"

namespace varnelo {

struct PaletteSearch {
    std::string palettePath;
    Palette palette;
    const MeasureInfo* measure = nullptr;
    AltColorList alternatives;
    std::vector<Rgb> alternativeColours;
    unsigned threads = 0;

    const AltColorList* alts() const {
        return alternatives.count != 0 ? &alternatives : nullptr;
    }
};

// The option rules of the search: --palette, --measure, --alternative and
// --threads.
std::vector<OptionRule> searchRules();
// Reads one option of searchRules() into `s` (others are left alone); false
// with `why` set when its value is wrong.
bool readSearchOption(const Option& o, PaletteSearch& s, std::string& why);
// Once every option is read (--palette among them): reads the palette.
bool loadPalette(PaletteSearch& s, std::string& why);

// A positive count, the whole text.
bool parseCount(std::string_view text, std::uint64_t& out);

// A palette colour's name as a JSON value (null for none) and as a CSV field.
std::string jsonName(std::string_view name);
std::string csvField(std::string_view text);

// A table of aligned columns; a first column of swatches when they are on.
class Columns {
public:
    explicit Columns(bool swatches) : swatches_(swatches) {}
    void row(std::vector<std::string> cells, const Rgb* swatch = nullptr);
    std::string text() const;

private:
    struct Row {
        std::vector<std::string> cells;
        bool hasSwatch;
        Rgb swatch;
    };
    std::vector<Row> rows_;
    bool swatches_;
};

}  // namespace varnelo
