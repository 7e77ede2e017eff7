// SPDX-License-Identifier: MIT
// The image data of a plain PNG (not interlaced, whole bytes a pixel) read
// without libpng: the IDAT chunks inflated by zlib, or by ISA-L where the
// image is large, and the rows unfiltered here.  libpng still reads the
// header; this takes over at the first IDAT chunk.  It only ever vouches for
// a clean stream: every chunk CRC right, the zlib stream one zlib takes (ISA-L
// takes more: DeflateCheck walks its streams) with its Adler-32 right,
// exactly the image's bytes and ending in the chunk it ends in.  Anything
// else is left for libpng to judge, which then reads the file again from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image.hpp"

namespace varnelo::image {

class IdatRows {
public:
    // With `source` just past the first IDAT chunk's header, for `rows`
    // rows; null when the data is better left to libpng (a stream that
    // declares a window below 32 KiB), the source
    // then back where it was.  `threaded`: a larger image is inflated on a
    // thread of its own, ahead of the rows asked for.
    static std::unique_ptr<IdatRows> open(Source& source, std::size_t rowBytes,
                                          unsigned pixelBytes, std::uint32_t rows,
                                          bool threaded);
    virtual ~IdatRows() = default;
    // The next row unfiltered into `row` (rowBytes bytes) against `prior`,
    // the row before it (zeros for the first).  After the last row, finish()
    // reads to the end of the stream and checks it.  False from either: the
    // stream is not clean, and only libpng can say what it holds.
    virtual bool next(std::uint8_t* row, const std::uint8_t* prior) = 0;
    virtual bool finish() = 0;
};

}  // namespace varnelo::image
