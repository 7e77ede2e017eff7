// SPDX-License-Identifier: MIT
// Feeds the image readers of varnelo diff (PNG, TIFF, JPEG and WebP, chosen
// by the first bytes as the tool chooses) arbitrary files from memory and
// reads every row.  A reader may refuse a file but must never crash, read out
// of bounds, hang or return a header it cannot deliver rows for.  Each PNG is
// read as the tool reads it (on a thread of its own where it may), with its
// data inflated by ISA-L and by zlib, and through libpng alone: all of them
// read it or all refuse it, and read the same rows.
// Every other file is read from memory and from a file, which the JPEG and
// WebP readers take in chunks and skip through by seeking: both read it or
// both refuse it, and read the same rows.
#include <unistd.h>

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

struct Rows {
    bool read = false;  // every row, without an error
    std::vector<std::uint8_t> pixels;
};

Rows readAll(std::unique_ptr<varnelo::image::Source> source, bool threaded) {
    using namespace varnelo::image;
    // Small images only, so that every input runs quickly.
    constexpr std::uint64_t kMaxPixels = 1u << 16;
    std::string why;
    auto reader = open(std::move(source), kMaxPixels, why, threaded);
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
    Rows all;
    std::uint32_t y = 0, group = 1;
    while (y < h.height) {
        const std::uint32_t rows = std::min(group, h.height - y);
        std::vector<std::uint8_t> out(rowBytes * rows);
        if (!reader->readRows(out.data(), rows)) {
            if (reader->error().empty()) fail("a failed read without a reason");
            return {};
        }
        all.pixels.insert(all.pixels.end(), out.begin(), out.end());
        y += rows;
        group = group * 3 % 7 + 1;
    }
    all.read = true;
    return all;
}

Rows readMemory(const std::uint8_t* data, std::size_t size, bool threaded) {
    return readAll(varnelo::image::Source::memory(data, size), threaded);
}

// The input written to a file of this process's own and read from there.
Rows readFile(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        "/tmp/varnelo-fuzz-images-" + std::to_string(getpid()) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        fail("the input could not be written to a file");
    std::string why;
    auto source = varnelo::image::Source::file(path, why);
    if (!source) fail("the input's file could not be opened");
    Rows rows = readAll(std::move(source), false);
    std::remove(path.c_str());
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Rows threaded = readMemory(data, size, true);
    if (size < 4 || data[1] != 'P') {
        const Rows file = readFile(data, size);
        if (file.read != threaded.read)
            fail(file.read ? "reads from a file what it refuses from memory"
                           : "refuses from a file what it reads from memory");
        if (file.pixels != threaded.pixels)
            fail("other rows from a file than from memory");
        return 0;
    }
    const auto inflatedBy = [&](const char* inflater) {
        setenv("VARNELO_PNG_INFLATE", inflater, 1);
        Rows rows = readMemory(data, size, false);
        unsetenv("VARNELO_PNG_INFLATE");
        return rows;
    };
    const Rows isal = inflatedBy("isal"), zlib = inflatedBy("zlib");
    const Rows libpng = inflatedBy("libpng");
    for (const Rows* fast : {&threaded, &isal, &zlib}) {
        if (fast->read != libpng.read)
            fail(fast->read ? "reads a file libpng refuses"
                            : "refuses a file libpng reads");
        if (fast->pixels != libpng.pixels) fail("other rows than libpng alone gives");
    }
    return 0;
}
