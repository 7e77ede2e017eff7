// SPDX-License-Identifier: MIT
// Feeds the image readers of varnelo diff (PNG and TIFF, chosen by the first
// bytes as the tool chooses) arbitrary files from memory and reads every row.
// A reader may refuse a file but must never crash, read out of bounds, hang
// or return a header it cannot deliver rows for.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelo::image;
    // Small images only, so that every input runs quickly.
    constexpr std::uint64_t kMaxPixels = 1u << 16;
    std::string why;
    auto reader = open(Source::memory(data, size), kMaxPixels, why);
    if (!reader) {
        if (why.empty()) fail("a refusal without a reason");
        return 0;
    }
    const Header& h = reader->header();
    if (h.width == 0 || h.height == 0 || std::uint64_t{h.width} * h.height > kMaxPixels)
        fail("a header outside the limits");
    // Rows in uneven groups, the way bands of different heights ask for them;
    // each group in a block of exactly its size.
    const std::size_t rowBytes = std::size_t{h.width} * bytesPerPixel(h.model);
    std::uint32_t y = 0, group = 1;
    while (y < h.height) {
        const std::uint32_t rows = std::min(group, h.height - y);
        std::vector<std::uint8_t> out(rowBytes * rows);
        if (!reader->readRows(out.data(), rows)) {
            if (reader->error().empty()) fail("a failed read without a reason");
            return 0;
        }
        y += rows;
        group = group * 3 % 7 + 1;
    }
    return 0;
}
