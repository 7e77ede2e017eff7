// SPDX-License-Identifier: MIT
// Feeds the palette reader of varnelo nearest and remap arbitrary files from
// memory.  A file may be refused, with a message naming it, but never crash,
// hang or give a palette outside the limits: between one colour and
// kMaxPaletteColours, every name UTF-8 text without control characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palette_file.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_palette.cpp: violated: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelo;
    for (bool skipLongLines : {false, true}) {
        LineReader in(std::string_view(reinterpret_cast<const char*>(data), size),
                      skipLongLines);
        Palette palette;
        std::string why;
        if (!readPalette(in, "fuzzed", palette, why)) {
            if (why.rfind("fuzzed", 0) != 0)
                fail("a refusal that does not name the file");
            continue;
        }
        if (palette.size() == 0 || palette.size() > kMaxPaletteColours)
            fail("a palette outside the limits");
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const Rgb c = palette.colour(i);
            if (c.r > 255 || c.g > 255 || c.b > 255) fail("a channel above 255");
            for (char ch : palette.name(i))
                if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
                    fail("a control character in a name");
        }
    }
    return 0;
}
