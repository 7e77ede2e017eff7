// SPDX-License-Identifier: MIT
// Palettes read from files: a list of colours, optionally named, as text or
// CSV, or a GIMP palette (.gpl).  docs/palettes.md gives the grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colour_parse.hpp"
#include "line_reader.hpp"

namespace varnelo {

// The most colours a palette may hold.
constexpr std::size_t kMaxPaletteColours = 1000000;

class Palette {
public:
    std::size_t size() const { return rgb_.size() / 3; }
    // Red, green, blue of each colour, in the file's order.
    const std::uint8_t* rgb() const { return rgb_.data(); }
    Rgb colour(std::size_t i) const {
        return {rgb_[3 * i], rgb_[3 * i + 1], rgb_[3 * i + 2]};
    }
    // Empty when the colour has no name.
    std::string_view name(std::size_t i) const {
        return std::string_view(names_).substr(nameStarts_[i],
                                               nameStarts_[i + 1] - nameStarts_[i]);
    }
    std::string title;  // a GIMP palette's Name:

    void add(Rgb c, std::string_view name);

private:
    // One block for every name: memory follows the file, not a string per colour.
    std::vector<std::uint8_t> rgb_;
    std::string names_;
    std::vector<std::size_t> nameStarts_{0};
};

// Reads the palette at `path` ("-": standard input).  False with `why` set,
// naming the file and the line, when it cannot be read or holds anything
// but a palette: no colours, more than kMaxPaletteColours, a line longer
// than LineReader::kMaxLine, a line that is not a colour, a name that is
// not UTF-8 text.
bool readPalette(const std::string& path, Palette& out, std::string& why);
// The same from lines already open; `name` is how messages call the file.
bool readPalette(LineReader& in, const std::string& name, Palette& out, std::string& why);

}  // namespace varnelo
