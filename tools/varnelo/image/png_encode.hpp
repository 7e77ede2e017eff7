// SPDX-License-Identifier: MIT
// The image data of an 8-bit RGB PNG, made from rows given one at a time.
// Rows are filtered and deflated in blocks on the run's pool, each block a
// stream of its own that ends with a full flush, so that the blocks join
// into one zlib stream; their Adler-32s are joined by adler32_combine.  Rows
// too wide to hold a block of go through one stream, unfiltered, as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnelo::image {

class PngEncoder {
public:
    // Takes each piece of the zlib stream in order (the data of one IDAT
    // chunk); false stops the encoder.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    PngEncoder(std::uint32_t width, std::uint32_t height, Sink sink);
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
    ~PngEncoder();

    bool addRow(const std::uint8_t* rgb);  // width * 3 bytes
    bool finish();                         // after the last row
    const std::string& error() const { return error_; }

private:
    bool flushBlocks();
    bool streamRow(const std::uint8_t* rgb);

    const std::size_t rowBytes_;
    const std::uint32_t height_;
    Sink sink_;
    std::uint32_t rowsIn_ = 0;
    std::size_t blockRows_ = 0, batchRows_ = 0;
    std::vector<std::uint8_t> pending_;  // raw rows not yet encoded
    std::vector<std::uint8_t> last_;     // the raw row before them
    std::uint32_t adler_ = 1;
    bool headerOut_ = false;
    struct Stream;
    std::unique_ptr<Stream> stream_;  // rows too wide for blocks
    std::string error_;
};

}  // namespace varnelo::image
