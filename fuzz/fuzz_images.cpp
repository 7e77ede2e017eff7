// SPDX-License-Identifier: MIT
// Feeds the image readers of varnelo diff (PNG and TIFF, chosen by the first
// bytes as the tool chooses) arbitrary files from memory and reads every row.
// A reader may refuse a file but must never crash, read out of bounds, hang
// or return a header it cannot deliver rows for.  Each PNG is read twice: as
// the tool reads it and through libpng alone; where both read every row,
// the rows are the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_images.cpp: violated: %s\n", what);
    std::abort();
}

// Every row of the file, or nothing where it is refused or breaks off.
std::vector<std::uint8_t> readAll(const std::uint8_t* data, std::size_t size,
                                  bool threaded) {
    using namespace varnelo::image;
    // Small images only, so that every input runs quickly.
    constexpr std::uint64_t kMaxPixels = 1u << 16;
    std::string why;
    auto reader = open(Source::memory(data, size), kMaxPixels, why, threaded);
    if (!reader) {
        if (why.empty()) fail("a refusal without a reason");
        return {};
    }
    const Header& h = reader->header();
    if (h.width == 0 || h.height == 0 || std::uint64_t{h.width} * h.height > kMaxPixels)
        fail("a header outside the limits");
    // Rows in uneven groups, the way bands of different heights ask for them;
    // each group in a block of exactly its size.
    const std::size_t rowBytes = std::size_t{h.width} * bytesPerPixel(h.model);
    std::vector<std::uint8_t> all;
    std::uint32_t y = 0, group = 1;
    while (y < h.height) {
        const std::uint32_t rows = std::min(group, h.height - y);
        std::vector<std::uint8_t> out(rowBytes * rows);
        if (!reader->readRows(out.data(), rows)) {
            if (reader->error().empty()) fail("a failed read without a reason");
            return {};
        }
        all.insert(all.end(), out.begin(), out.end());
        y += rows;
        group = group * 3 % 7 + 1;
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> rows = readAll(data, size, true);
    if (size < 4 || data[1] != 'P') return 0;
    setenv("VARNELO_PNG_LIBPNG", "1", 1);
    const std::vector<std::uint8_t> libpng = readAll(data, size, false);
    unsetenv("VARNELO_PNG_LIBPNG");
    if (!rows.empty() && !libpng.empty() && rows != libpng)
        fail("other rows than libpng alone gives");
    return 0;
}
